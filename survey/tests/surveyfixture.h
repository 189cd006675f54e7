// The survey form on a fake receiver, writing through a shown view, map
// point and map object into a plan at 1:10 000 around the Moscow test
// positions (zone 7): the start of the recording and planned-line tests.
#pragma once

#include "FakeComPort.h"
#include "Unit4.h"
#include "mapobj.h"
#include "mappoint.h"
#include "testkit.h"
#include "viewkit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class SurveyOnPlan : public ::testing::Test {
protected:
    // Makes the plan (`write` may put objects on it first), shows it and
    // opens the form on COM1. Call through ASSERT_NO_FATAL_FAILURE.
    void OpenSurvey(const std::function<void(HMAP)>& write = {})
    {
        file = dir / "survey.map";
        MAPPLANREC rec = testkit::PlanRecord(10000, 0, 1000);
        rec.Sheet.Corner[0] = {6150000, 7400000};
        rec.Sheet.Corner[1] = {6160000, 7400000};
        rec.Sheet.Corner[2] = {6160000, 7410000};
        rec.Sheet.Corner[3] = {6150000, 7410000};
        const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
        ASSERT_NE(map, 0);
        if (write)
            write(map);
        mapCloseData(map);
        ASSERT_FALSE(HasFatalFailure());
        view = viewkit::ShownView();
        ASSERT_TRUE(view->MapOpen(viewkit::Q(file), true));
        point.SetMapView(view.get());
        obj.SetMapView(view.get());

        auto fake = std::make_unique<FakeComPort>();
        port = fake.get();
        form = std::make_unique<TForm4>(std::move(fake));
        form->Timer1->setInterval(20);
        form->SetMapComponents(view.get(), &point, &obj);
        form->ComboBox1->setEditText("COM1");
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->Receiving());
    }

    testkit::TempDir dir;
    std::string file;
    std::unique_ptr<TMapView> view;
    TMapPoint point;
    TMapObj obj;
    FakeComPort* port = nullptr;
    std::unique_ptr<TForm4> form;
};
