// The map form: creates a new user map.
#pragma once

#include <QWidget>

class TForm3 : public QWidget {
public:
    explicit TForm3(QWidget* parent = nullptr);
};
