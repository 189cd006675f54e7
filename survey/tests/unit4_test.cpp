#include "AfComPort.h"
#include "FakeComPort.h"
#include "PtyDevice.h"
#include "Unit4.h"
#include "boxes.h"
#include "mClasBtn.h"
#include "mapcmp.h"
#include "nmealogs.h"
#include "settings.h"
#include "surveylines.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

class SurveyForm : public ::testing::Test {
protected:
    SurveyForm()
    {
        auto port = std::make_unique<FakeComPort>();
        this->port = port.get();
        form = std::make_unique<TForm4>(std::move(port));
        form->Timer1->setInterval(20);  // a quicker second
    }

    // The port changes once the event loop has taken the new text.
    void Choose(const QString& text)
    {
        form->ComboBox1->setEditText(text);
        QCoreApplication::processEvents();
    }
    void Type(const char* keys)
    {
        QTest::keyClicks(form->ComboBox1->lineEdit(), keys);
        QCoreApplication::processEvents();
    }

    static std::string Gga(const char* lat, const char* lon, const char* quality = "1")
    {
        return WithChecksum(std::string("$GNGGA,101010.00,") + lat + ",N," + lon + ",E," + quality +
                            ",08,0.9,12.0,M,1.0,M,,") +
               "\r\n";
    }

    FakeComPort* port;
    std::unique_ptr<TForm4> form;
};

}  // namespace

TEST_F(SurveyForm, StartsIdleWithTheLayoutOfTheForm)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Лотвел"));
    // The recording's controls and the receiver's solution in their places,
    // the planned lines' below them, the echo sounder's last; the wrapping
    // status texts under all.
    EXPECT_EQ(form->size(), QSize(303, 868));
    EXPECT_GT(form->LineBox->y(), form->SpeedBox->geometry().bottom());
    EXPECT_GT(form->ComboBox2->y(), form->AutoEndsCheck->geometry().bottom());
    EXPECT_GT(form->SounderSpeedBox->y(), form->ComboBox2->geometry().bottom());
    EXPECT_GT(form->Edit3->y(), form->SounderSpeedBox->geometry().bottom());
    EXPECT_GT(form->StatusLabel->y(), form->DepthLabel->geometry().bottom());
    EXPECT_GT(form->SounderLabel->y(), form->StatusLabel->y());
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("Выберете порт"));
    EXPECT_EQ(form->ComboBox1->count(), 4);
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton1->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(form->MapClassEdit1->text(), "12120000");
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("г-1"));
}

// The four code boxes are classifier code editors on the main window's view,
// each named by its label.
TEST_F(SurveyForm, CodeBoxesAreClassifierEditorsNamedByTheirLabels)
{
    TMapView view;
    form->SetMapView(&view);
    const std::pair<TMapClassEdit*, const char*> boxes[] = {
        {form->MapClassEdit1, "Код точек пути"},
        {form->MapClassEdit2, "Код точек оперативки"},
        {form->MapClassEdit3, "Код подписей"},
        {form->MapClassEdit4, "Код линии"},
    };
    const QStringList codes{"12120000", "11200000", "93150000", "13210000"};
    for (int i = 0; i < 4; ++i) {
        TMapClassEdit* box = boxes[i].first;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(boxes[i].second));
        EXPECT_EQ(box->text(), codes[i]);
        EXPECT_EQ(box->DialogKind(), dkObjCode);
        EXPECT_EQ(box->MapView(), &view);
        EXPECT_EQ(box->SiteNum(), 0);
    }
}

TEST_F(SurveyForm, ChoosingAPortProbesAndTheFirstSentenceLightsTheIndicator)
{
    form->ComboBox1->setCurrentIndex(0);  // "COM1" from the list
    QCoreApplication::processEvents();
    EXPECT_EQ(form->PortName(), "COM1");
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(port->ComNumber(), 1);
    EXPECT_EQ(port->BaudRate(), br4800);
    EXPECT_EQ(port->InBufSize(), 1024);
    ASSERT_EQ(port->Written().size(), 1u);
    EXPECT_EQ(port->Written()[0], "AT\r\n");
    EXPECT_FALSE(form->RadioButton1->isChecked());  // nothing has come yet
    EXPECT_TRUE(form->Receiving());
    EXPECT_TRUE(form->ReceiverFound());
    EXPECT_TRUE(form->Timer1->isActive());

    port->Deliver(Gga("5530.123", "03730.567"));
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->LatitudeText(), "5530 7.38");
    EXPECT_EQ(form->LongitudeText(), "0373034.02");
    EXPECT_TRUE(form->StatusLabel->text().startsWith("10:10:10"));
}

// A receiver without a fix sends zeros or its last position with quality 0,
// a cold-starting one impossible angles: the position stays the last real
// one and the status line says there is no fix.
TEST_F(SurveyForm, ASentenceWithoutAFixKeepsThePositionAndSaysSo)
{
    Choose("COM1");
    port->Deliver(Gga("5530.123", "03730.567"));
    ASSERT_EQ(form->LatitudeText(), "5530 7.38");
    const QString noFix = QStringLiteral("10:10:10  Нет решения: нет координат");
    for (const std::string& sentence :
         {Gga("0000.0000", "00000.0000", "0"), Gga("5530.123", "03730.567", ""), Gga("8960.000000", "03730.567"),
          Gga("5530.123", "18000.000")}) {
        SCOPED_TRACE(sentence);
        form->StatusLabel->clear();
        port->Deliver(sentence);
        EXPECT_EQ(form->LatitudeText(), "5530 7.38");
        EXPECT_EQ(form->LongitudeText(), "0373034.02");
        EXPECT_EQ(form->StatusLabel->text(), noFix);
    }
    // The notice fits its line.
    EXPECT_LE(form->StatusLabel->fontMetrics().horizontalAdvance(noFix), form->StatusLabel->width());
    port->Deliver(Gga("4807.038", "01131.000"));  // the fix is back
    EXPECT_EQ(form->LatitudeText(), "4807 2.28");
    EXPECT_TRUE(form->StatusLabel->text().startsWith("10:10:10  N 48"));
}

TEST_F(SurveyForm, AModemAnsweringOkKeepsTheIndicatorOff)
{
    port->SetDevice(2, FakeComPort::Device::Modem);
    Choose("COM2");
    EXPECT_TRUE(port->IsOpen());  // left open
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->Receiving());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("COM2 занят модемом"));
    port->Deliver(Gga("5530.123", "03730.567"));
    EXPECT_EQ(form->LatitudeText(), "");
}

TEST_F(SurveyForm, ABusyPortIsReportedInABox)
{
    port->SetDevice(4, FakeComPort::Device::Busy);
    QStringList titles;
    EXPECT_EQ(testing_boxes::BoxesDuring([&] { Choose("COM4"); }, &titles), QStringList{QStringLiteral("COM4 Порт занят")});
    EXPECT_EQ(titles, QStringList{"Error"});
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_TRUE(port->Written().empty());
}

// A port that is not there, or that the user may not open, is not called
// busy: each reason in its own words, in the same box.
TEST_F(SurveyForm, APortThatCannotBeOpenedSaysWhy)
{
    const struct {
        FakeComPort::Device device;
        QString text;
    } cases[] = {
        {FakeComPort::Device::Missing,
         QStringLiteral("COM3: устройство не найдено (/dev/ttyS2). Подключите приёмник или выберите другой порт.")},
        {FakeComPort::Device::Forbidden,
         QStringLiteral("COM3: нет прав на открытие устройства (/dev/ttyUSB0). Доступ к нему даёт группа «dialout»: "
                        "добавьте в неё пользователя (sudo usermod -aG dialout $USER) и войдите в систему заново.")},
        {FakeComPort::Device::Busy, QStringLiteral("COM3 Порт занят")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        port->SetDevice(3, c.device);
        Choose("COM1");
        QStringList titles;
        const QStringList texts = testing_boxes::BoxesDuring([&] { Choose("COM3"); }, &titles);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(titles, QStringList{"Error"});
        EXPECT_EQ(texts[0].toStdString(), c.text.toStdString());
        EXPECT_EQ(form->StatusLabel->text().toStdString(), c.text.toStdString());
        EXPECT_FALSE(port->IsOpen());
    }
}

TEST_F(SurveyForm, AnOpenThatFailsButLeavesThePortOpenGoesOn)
{
    port->SetDevice(1, FakeComPort::Device::FailsButOpens);
    Choose("COM1");
    EXPECT_TRUE(form->Receiving());
    EXPECT_EQ(port->Written().size(), 1u);
}

TEST_F(SurveyForm, TypingOpensOnlyWhenTheTextEndsInADigit)
{
    form->ComboBox1->lineEdit()->clear();
    QCoreApplication::processEvents();
    const int closesBefore = port->CloseCount();
    Type("COM");
    EXPECT_EQ(port->CloseCount() - closesBefore, 3);  // "C", "CO", "COM": only closed
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_FALSE(form->RadioButton1->isChecked());

    Type("3");
    EXPECT_EQ(port->OpenCount(), 1);
    EXPECT_EQ(port->ComNumber(), 3);
    EXPECT_TRUE(form->Receiving());

    Type("2");  // "COM32": the whole number
    EXPECT_EQ(port->ComNumber(), 32);
}

// Typed into the shown form, the first letter completes to "COM1" and the
// port is probed for a second; the letters typed meanwhile all stay.
TEST_F(SurveyForm, TypingDuringAProbeKeepsEveryKey)
{
    form->Timer1->setInterval(1000);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QLineEdit* edit = form->ComboBox1->lineEdit();
    edit->setFocus();
    edit->clear();
    QCoreApplication::processEvents();
    // Keys at a typist's pace, each from the event loop as the window system
    // delivers them, so the ones after the first arrive during the probe.
    const std::string keys = "COM12";
    for (std::size_t i = 0; i < keys.size(); ++i)
        QTimer::singleShot(int(150 * i), edit, [edit, key = keys[i]] { QTest::keyClick(edit, key); });
    QTest::qWait(int(150 * keys.size()) + 2500);
    EXPECT_EQ(form->ComboBox1->currentText().toStdString(), "COM12");
    EXPECT_EQ(port->ComNumber(), 12);
}

TEST_F(SurveyForm, PortNumbers)
{
    uint16_t n = 0;
    EXPECT_TRUE(PortNumberFromName("COM12", n));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(PortNumberFromName("COM2", n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(PortNumberFromName(QStringLiteral("Выберете порт"), n));
    EXPECT_FALSE(PortNumberFromName("COM", n));
    EXPECT_FALSE(PortNumberFromName("", n));
    EXPECT_FALSE(PortNumberFromName("COM70000", n));  // no such port: never a wrapped number
}

// What the receiver sends while the probe waits is its own: read with the
// time it came, as the raw record keeps it.
TEST_F(SurveyForm, DataDuringTheProbeIsRead)
{
    QTimer::singleShot(5, [&] { port->Deliver(Gga("5530.123", "03730.567")); });
    Choose("COM1");
    EXPECT_TRUE(form->Receiving());
    EXPECT_EQ(form->LatitudeText(), "5530 7.38");
    port->Deliver(Gga("4807.038", "01131.000"));
    EXPECT_EQ(form->LatitudeText(), "4807 2.28");
}

// Bytes that make no sentence (a wrong speed, a device that is no
// receiver) are said within three seconds, with the likely cause; the
// message of another port does not stay when the port changes.
TEST_F(SurveyForm, BytesWithoutASentenceAreSaid)
{
    Choose("COM1");
    ASSERT_TRUE(form->Receiving());
    form->StatusLabel->setText(QStringLiteral("COM3: устройство не найдено"));  // an earlier port's
    Choose("COM2");
    EXPECT_EQ(form->StatusLabel->text(), QString());
    form->Timer1->stop();  // the seconds driven by hand
    std::string noise;
    for (int i = 0; i < 200; ++i)
        noise += char(0x80 | (i * 37 % 127));
    for (int second = 0; second < 3; ++second) {
        EXPECT_FALSE(form->StatusLabel->text().contains(QStringLiteral("не NMEA"))) << second;
        port->Deliver(noise);
        form->Timer1Timer();
    }
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("COM2: данные есть, но не NMEA — проверьте скорость порта"));
    // Sentences again: the message goes.
    port->Deliver(Gga("5530.123", "03730.567"));
    EXPECT_FALSE(form->StatusLabel->text().contains(QStringLiteral("не NMEA")));
}

// Every list box is named for screen readers by its label, not by the value
// it shows; a tolerance that is no number is refused saying what it must be,
// as the draft is.
TEST_F(SurveyForm, ListBoxesAreNamedByTheirLabelsAndTheToleranceSaysWhatItMustBe)
{
    const std::pair<QComboBox*, const char*> boxes[] = {
        {form->ComboBox1, "Порт приёмника"}, {form->SpeedBox, "Скорость"},     {form->LowestQualityBox, "Не ниже"},
        {form->ComboBox2, "Эхолот"},          {form->SounderSpeedBox, "Скорость эхолота"}, {form->LineBox, "Галс"}};
    for (const auto& [box, name] : boxes)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), QString::fromUtf8(name));

    form->ToleranceEdit->setText(QStringLiteral("4,5"));
    emit form->ToleranceEdit->editingFinished();
    EXPECT_EQ(form->Recorder()->Lines()->Tolerance(), 4.5);
    form->ToleranceEdit->setText(QStringLiteral("пять"));
    const QStringList said = testing_boxes::BoxesDuring([&] { emit form->ToleranceEdit->editingFinished(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Допуск «пять» не принят: введите число"))) << said[0].toStdString();
    EXPECT_EQ(form->ToleranceEdit->text(), QStringLiteral("4.5"));
    EXPECT_EQ(form->Recorder()->Lines()->Tolerance(), 4.5);
}

TEST_F(SurveyForm, WatchdogDiscardsAPartialSentenceAfterSilence)
{
    Choose("COM1");
    ASSERT_TRUE(form->Timer1->isActive());
    // The ticks are driven by hand so that a loaded machine cannot add one.
    form->Timer1->stop();
    port->Deliver("$GNGGA,101010.00,5530.1");
    EXPECT_FALSE(form->SentenceBuffer().empty());
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_FALSE(form->SentenceBuffer().empty());  // two ticks are not yet silence
    form->Timer1Timer();
    EXPECT_TRUE(form->SentenceBuffer().empty());
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Приёмник молчит 3 с"));
    EXPECT_FALSE(form->RadioButton1->isChecked());
    // The rest of the sentence no longer makes a position.
    port->Deliver("23,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,\r\n");
    EXPECT_EQ(form->LatitudeText(), "");
}

TEST_F(SurveyForm, ChangingThePortDuringTheProbeLetsTheNewerChoiceWin)
{
    QTimer::singleShot(5, [&] { Choose("COM2"); });
    Choose("COM1");
    EXPECT_EQ(port->ComNumber(), 2);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(port->OpenCount(), 2);
    EXPECT_TRUE(form->Receiving());
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(SurveyForm, ClearingThePortDuringTheProbeEndsBothCalls)
{
    QTimer::singleShot(5, [&] { Choose("COM"); });
    QElapsedTimer clock;
    clock.start();
    Choose("COM1");
    EXPECT_LT(clock.elapsed(), 2000);  // the older call did not wait for a tick that never comes
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(form->Receiving());
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(SurveyForm, DestroyingTheFormClosesThePort)
{
    Choose("COM1");
    ASSERT_TRUE(port->IsOpen());
    const int closes = port->CloseCount();
    form->FormDestroy();
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(port->CloseCount(), closes + 1);
}

TEST_F(SurveyForm, AnUnpluggedReceiverKeepsThePositionAndIsToldInTheStatus)
{
    Choose("COM1");
    port->Deliver(Gga("5530.123", "03730.567"));
    ASSERT_EQ(form->LatitudeText(), "5530 7.38");
    port->ReportLineError(CE_IOE);
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("COM1: приёмник отключён"));
    EXPECT_EQ(form->LatitudeText(), "5530 7.38");
    EXPECT_EQ(form->LongitudeText(), "0373034.02");
    form->Timer1->stop();
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();  // the silence that follows does not hide the notice
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("COM1: приёмник отключён"));
    port->ReportLineError(CE_FRAME);  // other line errors change nothing here
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("COM1: приёмник отключён"));
}

// The GPS indicator tells that the receiver talks: lit from the first whole
// sentence after the port opens, out after the watchdog's silence (or bytes
// that make no sentence), when the receiver is unplugged or goes off the
// bus, and when the port closes; a modem never lights it.
TEST_F(SurveyForm, TheIndicatorIsLitOnlyWhileSentencesArrive)
{
    const std::string gga = Gga("5530.123", "03730.567");
    Choose("COM1");
    form->Timer1->stop();  // the watchdog's ticks by hand
    auto tick = [&](int ticks) {
        for (int i = 0; i < ticks; ++i)
            form->Timer1Timer();
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool lit;
    } steps[] = {
        {"the port open, nothing sent", [] {}, false},
        {"a tty with nothing behind it, three seconds", [&] { tick(3); }, false},
        {"half a sentence", [&] { port->Deliver(gga.substr(0, 20)); }, false},
        {"the rest of it", [&] { port->Deliver(gga.substr(20)); }, true},
        {"two quiet seconds", [&] { tick(2); }, true},
        {"a sentence", [&] { port->Deliver(gga); }, true},
        {"the receiver falls silent", [&] { tick(3); }, false},
        {"it talks again", [&] { port->Deliver(WithChecksum("$GPZDA,101010.00,01,06,2026,00,00") + "\r\n"); }, true},
        {"noise that makes no sentence", [&] {
             for (int i = 0; i < 3; ++i) {
                 port->Deliver("\x7f\x13\xfe\r\n");
                 tick(1);
             }
         }, false},
        {"a sentence", [&] { port->Deliver(gga); }, true},
        {"unplugged (line error)", [&] { port->ReportLineError(CE_IOE); }, false},
        {"a sentence", [&] { port->Deliver(gga); }, true},
        {"gone off the bus", [&] { port->LoseDevice(); }, false},
        {"back, not yet talking", [&] { port->DeviceBack(); }, false},
        {"a sentence", [&] { port->Deliver(gga); }, true},
        {"the port closed", [&] { Choose("COM"); }, false},
        {"a sentence on no port", [&] { port->Deliver(gga); }, false},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(form->RadioButton1->isChecked(), s.lit) << s.step;
    }

    port->SetDevice(2, FakeComPort::Device::Modem);
    Choose("COM2");
    port->Deliver(gga);
    EXPECT_FALSE(form->RadioButton1->isChecked()) << "a modem";
}

// The indicator is a lamp that reads at a glance: a green dot while lit, a
// grey one when out, its caption in the palette's text colour (not the
// disabled grey), by day and with the night palette.
TEST_F(SurveyForm, TheIndicatorIsAColouredLamp)
{
    // The dot's colour: the most saturated pixel of the indicator's square.
    auto dot = [&] {
        const QImage image = form->RadioButton1->grab().toImage();
        QColor most(Qt::black);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < std::min(image.width(), 20); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > most.hsvSaturation())
                    most = c;
            }
        return most;
    };
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        // At night the window around the form (as the main window does)
        // takes a dark palette; its disabled texts are dimmer still.
        QWidget window;
        QPalette palette = form->palette();
        if (night) {
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Window, QColor(30, 30, 30));
                palette.setColor(group, QPalette::WindowText, QColor(200, 200, 200));
            }
            palette.setColor(QPalette::Disabled, QPalette::Window, QColor(30, 30, 30));
            palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(70, 70, 70));
            form->setParent(&window);
            window.setPalette(palette);
        }
        Choose("COM1");
        EXPECT_LT(dot().hsvSaturation(), 40) << "out: grey";
        port->Deliver(Gga("5530.123", "03730.567"));
        ASSERT_TRUE(form->RadioButton1->isChecked());
        const QColor lit = dot();
        EXPECT_GT(lit.hsvSaturation(), 150);
        EXPECT_GT(lit.green(), 2 * lit.red());
        EXPECT_GT(lit.green(), 2 * lit.blue());
        // The caption is in the window's text colour.
        const QImage image = form->RadioButton1->grab().toImage();
        const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = 20; x < image.width() && !found; ++x)
                found = image.pixelColor(x, y) == text;
        EXPECT_TRUE(found) << "the caption «GPS» in " << text.name().toStdString();
        form->setParent(nullptr);  // the fixture's own again
        Choose("");
    }
}

// End to end: each real capture is replayed into a pseudo terminal at the
// receiver's pace, and the survey form reads it as COM11 through the real
// port, its threads and the hand-over. After every GGA sentence the position
// texts must be those read from that sentence.
namespace {

class CaptureOnPty : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr int kComNumber = 11;
    // 4800 baud, 8N1: 480 bytes a second. The head of each capture goes at
    // that pace; the rest twenty times faster to keep the suite short.
    static constexpr size_t kRealPaceBytes = 2400;
    static constexpr double kRealPace = 480, kFastPace = 9600;

    void PacedWrite(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const size_t n = std::min<size_t>(bytes.size(), 4);
            pty.Write(bytes.substr(0, n));
            bytes.remove_prefix(n);
            for (size_t i = 0; i < n; ++i, ++sent_)
                due_ += 1.0 / (sent_ < kRealPaceBytes ? kRealPace : kFastPace);
            while (clock_.nsecsElapsed() / 1e9 < due_) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                QThread::usleep(300);
            }
        }
    }

    PtyDevice pty{kComNumber};
    QElapsedTimer clock_;
    double due_ = 0;
    size_t sent_ = 0;
};

}  // namespace

TEST_P(CaptureOnPty, PositionTextsAfterEachGgaSentence)
{
    LogFile log;
    for (LogFile& l : ReceiverLogs())
        if (l.name == GetParam())
            log = std::move(l);
    ASSERT_FALSE(log.bytes.empty());

    auto port = std::make_unique<TAfComPort>();
    TAfComPort* afPort = port.get();
    TForm4 form(std::move(port));
    int dataEvents = 0;
    auto reader = afPort->OnDataRecived;
    afPort->OnDataRecived = [&](QObject* sender, int count) {
        reader(sender, count);
        ++dataEvents;
    };

    form.ComboBox1->setEditText(QStringLiteral("COM%1").arg(kComNumber));
    QCoreApplication::processEvents();
    ASSERT_TRUE(afPort->IsOpen());
    ASSERT_TRUE(form.Receiving());  // no modem answered the probe
    EXPECT_EQ(pty.Read(4, 10000), "AT\r\n");
    EXPECT_EQ(afPort->BaudRate(), br4800);
    EXPECT_EQ(afPort->InBufSize(), 1024);

    clock_.start();
    std::istringstream lines(log.bytes);
    std::string segment, line;
    int sentences = 0, positions = 0;
    std::string lat = form.LatitudeText(), lon = form.LongitudeText();
    while (std::getline(lines, line)) {
        segment += line + "\n";
        const std::vector<ExpectedFix> fix = ExpectedFixes(line + "\n");
        if (fix.size() != 1)
            continue;
        ++sentences;
        if (fix[0].position) {
            lat = fix[0].latitudeText;
            lon = fix[0].longitudeText;
            positions += !lat.empty();
        }
        const int eventsBefore = dataEvents;
        PacedWrite(segment);
        segment.clear();
        const int eventsAfterWrite = dataEvents;
        QElapsedTimer wait;
        wait.start();
        while (!(dataEvents > eventsAfterWrite - (eventsAfterWrite > eventsBefore ? 1 : 0) &&
                 form.SentenceBuffer().empty() && form.LatitudeText() == lat && form.LongitudeText() == lon) &&
               wait.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        ASSERT_EQ(form.LatitudeText(), lat) << "GGA sentence " << sentences << ": " << line;
        ASSERT_EQ(form.LongitudeText(), lon) << "GGA sentence " << sentences << ": " << line;
    }
    EXPECT_GT(sentences, 0);
    EXPECT_GT(positions, 0);
    EXPECT_TRUE(form.RadioButton1->isChecked());
    form.FormDestroy();
    EXPECT_FALSE(afPort->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(ReceiverCaptures, CaptureOnPty, ::testing::ValuesIn(CaptureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Choosing the port that is already chosen, from the box's list, opens it
// again (the text does not change, so only the choice itself can say so).
TEST_F(SurveyForm, TheSamePortChosenAgainFromTheListReopensIt)
{
    Choose("COM2");
    ASSERT_TRUE(port->IsOpen());
    const int opens = port->OpenCount();
    form->ComboBox1->setCurrentIndex(1);  // "COM2": no change of text
    emit form->ComboBox1->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(port->OpenCount(), opens + 1);
    EXPECT_EQ(port->Written().size(), 1u);  // probed again after the reopen
    EXPECT_TRUE(form->Receiving());

    form->ComboBox1->setCurrentIndex(2);  // another port: opened once
    emit form->ComboBox1->activated(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(port->OpenCount(), opens + 2);
    EXPECT_EQ(port->ComNumber(), 3);
}

// «Скорость»: 4800 by default, each receiver speed in the list; a new
// speed probes the chosen receiver again at it, and the choice is found
// again by the next run. The accessible names go by the labels.
TEST_F(SurveyForm, TheSpeedIsChosenAndKeptBetweenRuns)
{
    rtl::UserSettings()->remove("survey");
    TForm4 fresh(std::make_unique<FakeComPort>());
    EXPECT_EQ(fresh.SpeedBox->currentText(), "4800");
    QStringList speeds;
    for (int i = 0; i < fresh.SpeedBox->count(); ++i)
        speeds << fresh.SpeedBox->itemText(i);
    EXPECT_EQ(speeds, (QStringList{"4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(fresh.LowestQualityBox->currentText(), QStringLiteral("любое решение"));
    // A list box is named by its item and labelled by its caption.
    for (const auto& [box, caption] : {std::pair{fresh.SpeedBox, "Скорость"}, {fresh.LowestQualityBox, "Не ниже"}}) {
        QStringList labels;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(box)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(caption)});
    }
    const std::pair<QWidget*, const char*> named[] = {{fresh.QualityEdit, "Качество"},
                                                      {fresh.SatellitesEdit, "Спутники"},
                                                      {fresh.HdopEdit, "HDOP"},
                                                      {fresh.DiffAgeEdit, "Возраст поправок"}};
    for (const auto& [widget, name] : named)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), QString::fromUtf8(name));

    Choose("COM1");
    ASSERT_EQ(port->BaudRate(), br4800);
    form->SpeedBox->setCurrentText("115200");
    QCoreApplication::processEvents();
    EXPECT_EQ(port->BaudRate(), br115200);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(form->Receiving());
    EXPECT_EQ(port->Written(), (std::vector<std::string>{"AT\r\n"}));  // probed at the new speed

    TForm4 next(std::make_unique<FakeComPort>());
    EXPECT_EQ(next.SpeedBox->currentText(), "115200");
    rtl::UserSettings()->remove("survey");
}

// Reconnection is the port's as soon as a receiver is chosen: the form says
// it reconnects while the receiver is away and reads it again, without a
// probe, once it is back. A port closed by the user's choice waits for no
// device.
TEST_F(SurveyForm, AReceiverThatDropsOffIsWaitedFor)
{
    EXPECT_FALSE(port->Reconnect());
    Choose("COM1");
    EXPECT_TRUE(port->Reconnect());
    port->Deliver(Gga("5530.123", "03730.567"));
    port->LoseDevice();
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Приёмник отключён, переподключение…"));
    form->Timer1->stop();
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();  // the silence does not hide it
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Приёмник отключён, переподключение…"));
    EXPECT_FALSE(form->PositionFresh());

    const size_t probes = port->Written().size();
    port->DeviceBack();
    port->Deliver(Gga("5530.200", "03730.567"));
    EXPECT_EQ(port->Written().size(), probes);
    EXPECT_EQ(form->LatitudeText(), "553012.00");
    EXPECT_TRUE(form->PositionFresh());
    EXPECT_TRUE(form->StatusLabel->text().startsWith("10:10:10"));

    Choose("");  // no port: nothing to wait for
    EXPECT_FALSE(port->Reconnect());
}

// The transducer's draft as the operator types it: 0.00 to 10.00 metres,
// a point or a comma; anything else is refused saying so, and the draft in
// use stays. A draft taken is kept between runs.
TEST_F(SurveyForm, TheDraftIsCheckedAndKeptBetweenRuns)
{
    rtl::UserSettings()->remove("survey");
    form = std::make_unique<TForm4>(std::make_unique<FakeComPort>());
    EXPECT_EQ(form->Edit3->text(), "0.00");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->Edit3)->text(QAccessible::Name),
              QStringLiteral("Осадка датчика, м"));
    const struct {
        const char* typed;
        const char* shown;  // the box afterwards
        bool refused;
    } cases[] = {
        {"1,5", "1.50", false}, {"10.01", "1.50", true}, {"-0.5", "1.50", true}, {"1.2.3", "1.50", true},
        {"", "1.50", true},     {"10", "10.00", false},  {" 0.35 ", "0.35", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QStringList said = testing_boxes::BoxesDuring([&] {
            form->Edit3->selectAll();
            form->Edit3->del();
            QTest::keyClicks(form->Edit3, QString::fromUtf8(c.typed));
            QTest::keyClick(form->Edit3, Qt::Key_Return);
        });
        EXPECT_EQ(form->Edit3->text(), c.shown);
        EXPECT_EQ(form->Recorder()->Draft(), form->Edit3->text().toDouble());
        ASSERT_EQ(said.size(), c.refused ? 1 : 0) << said.join('|').toStdString();
        if (c.refused)
            EXPECT_TRUE(said[0].contains(QStringLiteral("от 0.00 до 10.00"))) << said[0].toStdString();
    }
    TForm4 next(std::make_unique<FakeComPort>());
    EXPECT_EQ(next.Edit3->text(), "0.35");
    EXPECT_DOUBLE_EQ(next.Recorder()->Draft(), 0.35);
    rtl::UserSettings()->remove("survey");
}

// The planned lines' tolerance the operator typed is the next run's.
TEST_F(SurveyForm, TheLinesToleranceIsKeptBetweenRuns)
{
    rtl::UserSettings()->remove("survey");
    form = std::make_unique<TForm4>(std::make_unique<FakeComPort>());
    EXPECT_EQ(form->ToleranceEdit->text(), "5");
    form->ToleranceEdit->selectAll();
    form->ToleranceEdit->del();
    QTest::keyClicks(form->ToleranceEdit, "2,5");
    QTest::keyClick(form->ToleranceEdit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(form->Recorder()->Lines()->Tolerance(), 2.5);
    TForm4 next(std::make_unique<FakeComPort>());
    EXPECT_EQ(next.ToleranceEdit->text(), "2.5");
    EXPECT_DOUBLE_EQ(next.Recorder()->Lines()->Tolerance(), 2.5);
    rtl::UserSettings()->remove("survey");
}

// The last depth below the surface and its age, while one came in the last
// 2 s; "Эхолот: нет данных" otherwise. Depth sentences on the receiver's
// port count only while «Эхолот» says they come there.
namespace {

// The depth shown, and its age in seconds as shown ("2.90 м · 0.3 с").
std::pair<QString, double> ShownDepth(const QLabel* label)
{
    const QStringList parts = label->text().split(QStringLiteral(" · "));
    if (parts.size() != 2 || !parts[1].endsWith(QStringLiteral(" с")))
        return {label->text(), -1};
    return {parts[0], parts[1].chopped(2).toDouble()};
}

}  // namespace

TEST_F(SurveyForm, TheDepthShownWhileItIsCurrent)
{
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("порт приёмника"));
    EXPECT_EQ(form->DepthLabel->text(), QStringLiteral("Эхолот: нет данных"));
    EXPECT_GE(form->DepthLabel->font().pointSizeF(), 2 * form->StatusLabel->font().pointSizeF());
    Choose("COM1");
    ASSERT_TRUE(form->Receiving());
    port->Deliver(WithChecksum("$SDDPT,2.4,0.5") + "\r\n");
    auto [depth, age] = ShownDepth(form->DepthLabel);
    EXPECT_EQ(depth, QStringLiteral("2.90 м"));
    EXPECT_GE(age, 0.0);
    EXPECT_LT(age, 1.0);
    // A depth 2.5 s old is no longer shown.
    form->Recorder()->DepthReceived(TDepthReading{TDepthReading::Kind::BelowSurface, 3.1, {}},
                                    SurveyRecorder::Clock::now() - std::chrono::milliseconds(2500));
    form->ShowDepth();
    EXPECT_EQ(form->DepthLabel->text(), QStringLiteral("Эхолот: нет данных"));
    form->Recorder()->DepthReceived(TDepthReading{TDepthReading::Kind::BelowSurface, 3.1, {}},
                                    SurveyRecorder::Clock::now() - std::chrono::milliseconds(1200));
    form->ShowDepth();
    std::tie(depth, age) = ShownDepth(form->DepthLabel);
    EXPECT_EQ(depth, QStringLiteral("3.10 м"));
    EXPECT_GE(age, 1.2);
    EXPECT_LE(age, 2.0);

    form->ComboBox2->setCurrentText(QStringLiteral("нет"));
    QCoreApplication::processEvents();
    const auto before = form->Recorder()->LastDepthAt();
    port->Deliver(WithChecksum("$SDDPT,7.4,0.5") + "\r\n");
    EXPECT_EQ(form->Recorder()->LastDepthAt(), before);
}

// The sounder's own port is handled as the receiver's: the modem probe, a
// port that does not open (said in a box as for the receiver), silence and
// a device that goes away. It cannot be the receiver's port, and a form
// without a second port says so.
// The sounder's port opens at the speed chosen for it (4800 baud unless
// another was kept); a new speed probes the sounder again at once.
TEST_F(SurveyForm, TheSoundersSpeedIsChosenAndKept)
{
    rtl::UserSettings()->remove("survey");
    auto second = std::make_unique<FakeComPort>();
    FakeComPort* sounder = second.get();
    {
        TForm4 two(std::make_unique<FakeComPort>(), nullptr, std::move(second));
        two.SounderLink()->Timer()->setInterval(20);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(two.SounderSpeedBox)
                      ->relations(QAccessible::Label)
                      .value(0)
                      .first->text(QAccessible::Name),
                  QStringLiteral("Скорость эхолота"));
        EXPECT_EQ(two.SounderSpeedBox->currentText(), "4800");
        two.ComboBox2->setCurrentText("COM2");
        QCoreApplication::processEvents();
        ASSERT_TRUE(two.SounderLink()->Receiving());
        EXPECT_EQ(sounder->BaudRate(), br4800);

        two.SounderSpeedBox->setCurrentText("38400");
        QCoreApplication::processEvents();
        EXPECT_TRUE(two.SounderLink()->Receiving());
        EXPECT_EQ(sounder->BaudRate(), br38400);
        EXPECT_EQ(two.SpeedBox->currentText(), "4800");  // the receiver's is its own
    }
    TForm4 next(std::make_unique<FakeComPort>());
    EXPECT_EQ(next.SounderSpeedBox->currentText(), "38400");
    rtl::UserSettings()->remove("survey");
}

TEST_F(SurveyForm, TheSounderOnAPortOfItsOwn)
{
    auto second = std::make_unique<FakeComPort>();
    FakeComPort* sounder = second.get();
    sounder->SetDevice(3, FakeComPort::Device::Modem);
    sounder->SetDevice(4, FakeComPort::Device::Busy);
    TForm4 two(std::make_unique<FakeComPort>(), nullptr, std::move(second));
    two.SounderLink()->Timer()->setInterval(20);
    two.Timer1->setInterval(20);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(two.ComboBox2)->relations(QAccessible::Label).value(0).first->text(QAccessible::Name),
              QStringLiteral("Эхолот"));
    auto choose = [&](const char* text) {
        return testing_boxes::BoxesDuring([&] {
            two.ComboBox2->setCurrentText(QString::fromUtf8(text));
            QCoreApplication::processEvents();
        });
    };
    EXPECT_TRUE(choose("COM3").isEmpty());
    EXPECT_EQ(two.SounderLabel->text(), QStringLiteral("COM3 занят модемом"));
    EXPECT_FALSE(two.SounderLink()->Receiving());
    EXPECT_EQ(choose("COM4"), QStringList{QStringLiteral("COM4 Порт занят")});
    EXPECT_FALSE(sounder->IsOpen());

    EXPECT_TRUE(choose("COM2").isEmpty());
    ASSERT_TRUE(two.SounderLink()->Receiving());
    EXPECT_EQ(sounder->ComNumber(), 2);
    sounder->Deliver(WithChecksum("$SDDBT,7.9,f,2.4,M,1.3,F") + "\r\n");
    EXPECT_EQ(ShownDepth(two.DepthLabel).first, QStringLiteral("2.40 м"));
    for (int i = 0; i < 3; ++i)
        two.SounderLink()->Tick();
    EXPECT_EQ(two.SounderLabel->text(), QStringLiteral("COM2: эхолот не отвечает"));
    sounder->ReportLineError(CE_IOE);
    EXPECT_EQ(two.SounderLabel->text(), QStringLiteral("COM2: эхолот отключён"));
    two.SounderLink()->Tick();
    EXPECT_EQ(two.SounderLabel->text(), QStringLiteral("COM2: эхолот отключён"));

    // The receiver takes COM2: the sounder lets it go.
    two.ComboBox1->setEditText("COM2");
    QCoreApplication::processEvents();
    ASSERT_TRUE(two.Receiving());
    EXPECT_FALSE(two.SounderLink()->Port()->IsOpen());
    EXPECT_TRUE(two.SounderLabel->text().contains(QStringLiteral("отдан приёмнику")));
    EXPECT_EQ(two.ComboBox2->currentText(), QStringLiteral("порт приёмника"));
    // Choosing the receiver's port for the sounder is refused saying where
    // its depths are read then.
    choose("нет");
    const QStringList said = choose("COM2");
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("«порт приёмника»"))) << said[0].toStdString();
    EXPECT_FALSE(sounder->IsOpen());
    EXPECT_EQ(two.ComboBox2->currentText(), QStringLiteral("порт приёмника"));

    form->ComboBox2->setCurrentText(QStringLiteral("COM2"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->SounderLabel->text().contains(QStringLiteral("Второго порта нет")));
}
