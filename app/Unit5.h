// The help window.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TForm5 : public QWidget {
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;

    // BitBtn1's click handler: close() hides the window and sends it a close event.
    void BitBtn1Click() { close(); }
};
