// The plan-dimensions form: creates a new plan map.
#pragma once

#include <QWidget>

class TForm2 : public QWidget {
public:
    explicit TForm2(QWidget* parent = nullptr);
};
