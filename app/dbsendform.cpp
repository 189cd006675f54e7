/*
 * Edits a TDbSending's choice in a dialog. Each time exec opens it, the boxes are refilled from
 * the sending's current choice and status, and the password box is emptied. OkClick builds a new
 * Choice from the trimmed boxes and hands it, with the typed password, to Apply. The dialog
 * accepts only if Apply did not throw. A refused choice keeps the dialog open and shows the reason
 * in StatusLabel.
 */
#include "dbsendform.h"

#include "dbsending.h"
#include "errorreport.h"
#include "forms.h"
#include "status.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDbSendForm::TDbSendForm(TDbSending* sending, QWidget* parent) : QDialog(parent), sending_(sending)
{
    setWindowTitle(QStringLiteral("Отправлять в базу"));
    auto* layout = new QVBoxLayout(this);
    SendBox = new QCheckBox(QStringLiteral("Отправлять работу открытой карты в базу"), this);
    layout->addWidget(SendBox);
    auto* form = new QFormLayout;
    // Each label is its edit's buddy, so the & letter in the caption moves focus to that edit.
    auto row = [this, form](const QString& caption, QLineEdit* edit) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    ConnInfoEdit = new QLineEdit(this);
    ConnInfoEdit->setPlaceholderText(QStringLiteral("host=… dbname=… user=…"));
    ConnInfoEdit->setMinimumWidth(360);
    row(QStringLiteral("&Строка подключения"), ConnInfoEdit);
    VesselEdit = new QLineEdit(this);
    row(QStringLiteral("С&удно"), VesselEdit);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setPlaceholderText(QStringLiteral("из ~/.pgpass, если не указан"));
    row(QStringLiteral("&Пароль (не сохраняется)"), PasswordEdit);
    layout->addLayout(form);
    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setAccessibleDescription(QStringLiteral("Состояние"));
    layout->addWidget(StatusLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    // OK runs OkClick, which decides whether to accept; Cancel rejects at once and leaves the
    // sending's choice untouched.
    connect(OkButton, &QPushButton::clicked, this, rtl::Guarded([this] { OkClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

int TDbSendForm::exec()
{
    const TDbSending::Choice& c = sending_->Current();
    SendBox->setChecked(c.send);
    ConnInfoEdit->setText(c.conninfo);
    VesselEdit->setText(c.vessel);
    // The password is never shown back: it is kept only in the sending for this run, so the box
    // starts empty each time.
    PasswordEdit->clear();
    // Status and detail go on two lines, or the status alone when there is no detail.
    StatusLabel->setText(sending_->StatusDetail().isEmpty()
                             ? sending_->StatusText()
                             : sending_->StatusText() + '\n' + sending_->StatusDetail());
    return QDialog::exec();
}

void TDbSendForm::OkClick()
{
    TDbSending::Choice c;
    c.send = SendBox->isChecked();
    c.conninfo = ConnInfoEdit->text().trimmed();
    c.vessel = VesselEdit->text().trimmed();
    // Sending off needs neither field; sending on with either field empty is refused before Apply,
    // so the old choice stays.
    if (c.send && (c.conninfo.isEmpty() || c.vessel.isEmpty())) {
        StatusLabel->setText(QStringLiteral("Укажите строку подключения и судно."));
        return;
    }
    // Apply strips the password before storing anything, so when SyncError comes the sending's
    // choice and password are unchanged and the dialog stays open.
    try {
        sending_->Apply(c, PasswordEdit->text());
    } catch (const dbsync::SyncError& e) {
        StatusLabel->setText(QStringLiteral("Строка подключения неверна: ") + QString::fromUtf8(e.what()));
        return;
    }
    accept();
}
