#include "Unit4.h"

#include "AfComPortCore.h"

#include "errorreport.h"
#include "forms.h"
#include "mClasBtn.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

const QString kChoosePort = QStringLiteral("Выберете порт");

QString PositionForDisplay(const std::string& hemisphere, const std::string& text, int degreeDigits)
{
    if (text.empty())
        return QStringLiteral("—");
    return QString::fromStdString(hemisphere) + ' ' + QString::fromStdString(text.substr(0, degreeDigits))
           + QStringLiteral("°") + QString::fromStdString(text.substr(degreeDigits, 2)) + '`'
           + QString::fromStdString(text.substr(degreeDigits + 2));
}

}  // namespace

bool PortNumberFromName(const QString& name, uint16_t& number)
{
    qsizetype first = name.size();
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9')
        --first;
    if (first == name.size())
        return false;
    bool ok = false;
    const uint value = name.mid(first).toUInt(&ok);
    if (!ok || value > 0xFFFF)
        return false;
    number = static_cast<uint16_t>(value);
    return true;
}

TForm4::TForm4(std::unique_ptr<IAfComPort> port, QWidget* parent) : QWidget(parent)
{
    AfComPort1 = port.release();
    AfComPort1->setParent(this);
    AfComPort1->setObjectName(QStringLiteral("AfComPort1"));
    AfComPort1->OnDataRecived = rtl::Guarded([this](QObject* sender, int count) {
        AfComPort1DataRecived(sender, count);
    });
    AfComPort1->OnLineError = rtl::Guarded([this](QObject* sender, uint32_t errors) {
        AfComPort1LineError(sender, errors);
    });

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, rtl::Guarded([this] { Timer1Timer(); }));
    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);

    BuildLayout();
    connect(ComboBox1, &QComboBox::editTextChanged, this, rtl::Guarded([this] { ComboBox1Change(); }));
}

TForm4::~TForm4()
{
    FormDestroy();
}

void TForm4::BuildLayout()
{
    setWindowTitle(QStringLiteral("Лотвел"));
    setFixedSize(303, 318);

    auto label = [this](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 21);
        return l;
    };
    auto edit = [this](const QString& text, int x, int y, int w) {
        auto* e = new QLineEdit(text, this);
        e->setGeometry(x, y, w, 22);
        return e;
    };
    auto button = [this](const QString& text, int y) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(8, y, 100, 25);
        return b;
    };

    // A code box named by its label.
    auto codeBox = [this, &label](const QString& caption, const QString& code, int y) {
        auto* box = new TMapClassEdit(this);
        box->setText(code);
        box->setGeometry(163, y, 130, 22);
        label(caption, 8, y, 150)->setBuddy(box);
        return box;
    };
    MapClassEdit1 = codeBox(QStringLiteral("Код точек пути"), QStringLiteral("12120000"), 8);
    MapClassEdit2 = codeBox(QStringLiteral("Код точек оперативки"), QStringLiteral("11200000"), 36);
    MapClassEdit3 = codeBox(QStringLiteral("Код подписей"), QStringLiteral("93150000"), 64);
    MapClassEdit4 = codeBox(QStringLiteral("Код линии"), QStringLiteral("13210000"), 92);

    Button1 = button(QStringLiteral("Начать"), 128);
    Button2 = button(QStringLiteral("Оперативка"), 162);
    Button2->setEnabled(false);
    Button3 = button(QStringLiteral("Закончить"), 196);

    RadioButton1 = new QRadioButton(QStringLiteral("GPS"), this);
    RadioButton1->setGeometry(120, 130, 80, 21);
    RadioButton1->setEnabled(false);
    RadioButton1->setChecked(false);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                         QStringLiteral("COM4")});
    ComboBox1->setEditText(kChoosePort);
    ComboBox1->setGeometry(120, 163, 173, 24);

    QLabel* tackCaption = label(QStringLiteral("№ галса"), 120, 190, 80);
    QLabel* numberCaption = label(QStringLiteral("№ ОМС"), 208, 190, 80);
    Edit1 = edit(QStringLiteral("г-1"), 120, 210, 80);
    Edit2 = edit(QStringLiteral("1"), 208, 210, 85);
    tackCaption->setBuddy(Edit1);
    numberCaption->setBuddy(Edit2);

    Label1 = label(QStringLiteral("Label1"), 8, 240, 285);
    Label2 = label(QStringLiteral("Label2"), 8, 262, 285);
    StatusLabel = label(QString(), 8, 290, 287);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));

    rtl::CentreOnScreen(this);
}

void TForm4::SetMapView(TMapView* view)
{
    for (TMapClassEdit* box : {MapClassEdit1, MapClassEdit2, MapClassEdit3, MapClassEdit4}) {
        box->SetMapView(view);
        box->SetSiteNum(0);
    }
}

void TForm4::ComboBox1Change()
{
    Timer1->stop();
    portName_ = ComboBox1->currentText();
    ConnectReceiver();
}

void TForm4::ConnectReceiver()
{
    const unsigned call = ++connectCalls_;

    receiving_ = false;
    receiverLost_ = false;
    RadioButton1->setChecked(false);
    AfComPort1->Close();

    uint16_t number = 0;
    if (!PortNumberFromName(portName_, number))
        return;
    AfComPort1->SetComNumber(number);
    AfComPort1->SetBaudRate(br4800);
    AfComPort1->SetInBufSize(1024);

    try {
        AfComPort1->Open();
    } catch (const std::exception&) {
        if (!AfComPort1->IsOpen()) {
            StatusLabel->setText(portName_ + QStringLiteral(" Порт занят"));
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                            portName_ + QStringLiteral(" Порт занят"), QMessageBox::Ok, this);
            box.exec();
            return;
        }
    }

    // Modem probe: a modem answers "OK" within the second.
    AfComPort1->WriteString("AT\r\n");
    Timer1->start();
    silentTicks_ = 0;
    while (silentTicks_ < 1 && call == connectCalls_ && !destroying_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (call != connectCalls_ || destroying_)
        return;  // a newer call owns the port and the indicator now
    Timer1->stop();

    const std::string reply = AfComPort1->ReadString();
    receiverFound_ = false;
    if (reply.find("OK") != std::string::npos) {
        StatusLabel->setText(portName_ + QStringLiteral(" занят модемом"));
        return;
    }

    reader_.Discard();
    receiving_ = true;
    silentTicks_ = 0;
    Timer1->start();
    RadioButton1->setChecked(true);
    receiverFound_ = true;
}

void TForm4::AfComPort1DataRecived(QObject*, int)
{
    if (!receiving_)
        return;
    silentTicks_ = 0;
    receiverLost_ = false;
    const std::vector<TGgaReport> reports = reader_.Append(AfComPort1->ReadString());
    if (!reports.empty())
        ShowReport(reports.back());
}

void TForm4::ShowReport(const TGgaReport& report)
{
    if (report.kind == TGgaReport::Kind::NoTime) {
        StatusLabel->setText(QStringLiteral("Нет данных"));
        return;
    }
    const QString t = QString::fromStdString(report.time);
    const QString time = t.size() >= 6 ? t.mid(0, 2) + ':' + t.mid(2, 2) + ':' + t.mid(4, 2) : t;
    if (report.kind == TGgaReport::Kind::NoFix) {
        // The receiver is alive (its time runs) but has no position.
        StatusLabel->setText(time + QStringLiteral("  Нет решения: нет координат"));
        return;
    }
    QString text = time + QStringLiteral("  ") + PositionForDisplay(report.northSouth, LatitudeText(), 2)
                   + QStringLiteral("  ") + PositionForDisplay(report.eastWest, LongitudeText(), 3);
    if (!report.altitude.empty())
        text += QStringLiteral("  ") + QString::fromStdString(report.altitude) + QStringLiteral(" м");
    StatusLabel->setText(text);
}

void TForm4::Timer1Timer()
{
    ++silentTicks_;
    if (silentTicks_ > 2 && receiverFound_) {
        reader_.Discard();
        if (!receiverLost_)
            StatusLabel->setText(QStringLiteral("Устройство не обнаружено"));
    }
}

void TForm4::AfComPort1LineError(QObject*, uint32_t Errors)
{
    if (!(Errors & CE_IOE))
        return;
    receiverLost_ = true;
    StatusLabel->setText(portName_ + QStringLiteral(": приёмник отключён"));
}

void TForm4::FormDestroy()
{
    destroying_ = true;
    ++connectCalls_;
    AfComPort1->Close();
}
