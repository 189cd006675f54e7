// «Отправлять в базу...»: whether the open map's work is sent to the office
// database, the connection string, the vessel's name and, for this run
// only, a password.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDbSending;

class TDbSendForm : public QDialog {
public:
    TDbSendForm(TDbSending* sending, QWidget* parent = nullptr);

    // Fills the boxes from the sending's choice and shows the form; on OK
    // the choice is applied (a connection string that is not one keeps the
    // form open with the reason).
    int exec() override;

    QCheckBox* SendBox;
    QLineEdit* ConnInfoEdit;
    QLineEdit* VesselEdit;
    QLineEdit* PasswordEdit;
    QLabel* StatusLabel;  // the sending's status, or why the choice is refused
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void OkClick();

    TDbSending* sending_;
};
