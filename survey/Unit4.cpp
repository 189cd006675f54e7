#include "Unit4.h"

#include "AfComPortCore.h"

#include "cp1251.h"
#include "errorreport.h"
#include "forms.h"
#include "mClasBtn.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "mapobj.h"
#include "mappoint.h"
#include "rtl.h"
#include "utctime.h"
#include "zuvedoza.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cstring>
#include <limits>

namespace {

const QString kChoosePort = QStringLiteral("Выберете порт");

// The metric kind every survey object is created with.
constexpr int kMetricKind = 0x7FFD7FFD;
// Attributes of the classifier: fix number, tack name, UTC time.
constexpr int kFixNumberSemantic = 100;
constexpr int kTackSemantic = 101;
constexpr int kTimeSemantic = 102;
// Below this speed (knots) a receiver's course over ground wanders.
constexpr double kMinSpeedForCourse = 0.5;

void Tell(const QString& text) { rtl::ErrorReport::Instance().Show(text); }

// The objects of one fix go into the map together or not at all: one batch
// of the map's own site, made durable at once by Commit, dropped whole when
// anything fails (also by the destructor).
class FixBatch {
public:
    explicit FixBatch(HMAP map) : map_(map), site_(mapGetSiteIdent(map, 0))
    {
        open_ = mapBeginSiteBatch(map_, site_) != 0;
    }
    ~FixBatch() { Rollback(); }
    FixBatch(const FixBatch&) = delete;
    FixBatch& operator=(const FixBatch&) = delete;

    bool Open() const { return open_; }
    bool Commit()
    {
        open_ = false;
        return mapCommitSiteBatch(map_, site_) != 0;  // a failed commit drops the batch
    }
    void Rollback()
    {
        if (open_)
            mapRollbackSiteBatch(map_, site_);
        open_ = false;
    }

private:
    HMAP map_;
    HSITE site_;
    bool open_ = false;
};

// A code box's text as a classifier code.
int CodeOf(const QLineEdit* box, const QString& name)
{
    try {
        return rtl::StrToInt(box->text().toStdString());
    } catch (const rtl::EConvertError&) {
        throw rtl::Exception((name + QStringLiteral(": «") + box->text() +
                              QStringLiteral("» — не целое число")).toStdString());
    }
}

// A text the library will store: refused up front when code page 1251
// cannot hold it, so that no object of a fix is written before the refusal.
void CheckStorable(const QString& text, const QString& name)
{
    if (!cp1251::TryFromUtf8(text.toStdString()))
        throw rtl::Exception((name + QStringLiteral(": «") + text +
                              QStringLiteral("» содержит знаки, которых нет в кодировке карты")).toStdString());
}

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

QString PortOpenFailureText(const QString& portName, const std::exception& error)
{
    const auto* core = dynamic_cast<const EAfComPortCoreError*>(&error);
    if (!core)
        return portName + QStringLiteral(" Порт занят");
    const EAfComPortCoreError::Details& why = core->Reason();
    QString device = QString::fromStdString(why.path);
    if (!why.target.empty())
        device += QStringLiteral(" → ") + QString::fromStdString(why.target);
    switch (why.failure) {
    case TAfOpenFailure::Busy:
        break;
    case TAfOpenFailure::NoDevice:
        if (device.isEmpty())
            return portName + QStringLiteral(": такого порта нет.");
        return portName + QStringLiteral(": устройство не найдено (%1). Подключите приёмник или выберите другой порт.")
                              .arg(device);
    case TAfOpenFailure::NoPermission: {
        const QString group = QString::fromStdString(why.group);
        QString text = portName + QStringLiteral(": нет прав на открытие устройства (%1). ").arg(device);
        if (group.isEmpty() || group == QStringLiteral("root"))
            return text + QStringLiteral("Открыть его может только администратор.");
        return text + QStringLiteral("Доступ к нему даёт группа «%1»: добавьте в неё пользователя "
                                     "(sudo usermod -aG %1 $USER) и войдите в систему заново.")
                          .arg(group);
    }
    case TAfOpenFailure::NotSerial:
        return portName + QStringLiteral(": %1 — не последовательный порт.").arg(device);
    case TAfOpenFailure::Other:
        return portName + QStringLiteral(": устройство %1 не открывается (%2).")
                              .arg(device, QString::fromLocal8Bit(std::strerror(why.error)));
    case TAfOpenFailure::None:
        return portName + QStringLiteral(": порт не открыт (%1).").arg(QString::fromUtf8(error.what()));
    }
    // Held by another program: the text the form always gave.
    return portName + QStringLiteral(" Порт занят");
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
    connect(Timer2, &QTimer::timeout, this, rtl::Guarded([this] { Timer2Timer(); }));

    FollowVessel = new QAction(QStringLiteral("Следовать за судном"), this);
    FollowVessel->setCheckable(true);
    FollowVessel->setChecked(true);
    ChooseCopyName = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить карту в новый файл"), suggested,
                                            QStringLiteral("Карты (*.map *.sit)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    BuildLayout();
    // Queued: choosing a port probes it in a nested event loop, which must not
    // run inside the key press that changed the text (with inline completion
    // the keys typed meanwhile were lost or landed in the wrong place).
    connect(ComboBox1, &QComboBox::editTextChanged, this, rtl::Guarded([this] { ComboBox1Change(); }),
            Qt::QueuedConnection);
    connect(Button1, &QPushButton::clicked, this, rtl::Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, rtl::Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, rtl::Guarded([this] { Button3Click(); }));
    connect(Edit1, &QLineEdit::textChanged, this, rtl::Guarded([this] { Edit1Change(); }));
    AddShortcuts(this);
    ShowRecording();
}

void TForm4::SetMapComponents(TMapView* view, TMapPoint* point, TMapObj* object)
{
    SetMapView(view);
    if (mapView_)
        disconnect(mapView_, nullptr, this, nullptr);
    mapView_ = view;
    mapPoint_ = point;
    mapObj_ = object;
    // Every switch of the view's map (open, create, close) closes the old
    // document first.
    if (view)
        connect(view, &TMapView::OnMapClose, this, rtl::Guarded([this] { MapSwitched(); }));
    if (view && view->window() != this)
        AddShortcuts(view->window());
}

void TForm4::AddShortcuts(QWidget* window)
{
    const std::pair<int, QPushButton*> keys[] = {{Qt::Key_F5, Button1}, {Qt::Key_F6, Button2}, {Qt::Key_F8, Button3}};
    for (const auto& [key, button] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, button, [button = button] {
            if (button->isEnabled())
                button->click();
        });
    }
}

TForm4::~TForm4()
{
    FormDestroy();
}

void TForm4::BuildLayout()
{
    setWindowTitle(QStringLiteral("Лотвел"));
    setFixedSize(303, 392);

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
    Button1->setToolTip(QStringLiteral("Начать запись (F5)"));
    Button2 = button(QStringLiteral("Оперативка"), 162);
    Button2->setToolTip(QStringLiteral("Записать оперативку (F6)"));
    Button3 = button(QStringLiteral("Закончить"), 196);
    Button3->setToolTip(QStringLiteral("Закончить галс (F8)"));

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
    Label1->setAccessibleDescription(QStringLiteral("X"));
    Label2 = label(QStringLiteral("Label2"), 8, 262, 285);
    Label2->setAccessibleDescription(QStringLiteral("Y"));
    // Both status texts wrap, so none is cut at the form's edge.
    StatusLabel = label(QString(), 8, 288, 287);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setAccessibleDescription(QStringLiteral("Приёмник"));
    StatusLabel->setWordWrap(true);
    StatusLabel->setFixedHeight(44);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RecordLabel = label(QString(), 8, 336, 287);
    RecordLabel->setObjectName(QStringLiteral("RecordLabel"));
    RecordLabel->setAccessibleDescription(QStringLiteral("Запись"));
    RecordLabel->setWordWrap(true);
    RecordLabel->setFixedHeight(50);
    RecordLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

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
    } catch (const std::exception& e) {
        if (!AfComPort1->IsOpen()) {
            const QString why = PortOpenFailureText(portName_, e);
            StatusLabel->setText(why);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), why, QMessageBox::Ok, this);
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
    for (const TGgaReport& report : reports)
        ShowReport(report);
}

void TForm4::ShowReport(const TGgaReport& report)
{
    if (report.kind == TGgaReport::Kind::NoTime) {
        StatusLabel->setText(QStringLiteral("Нет данных"));
        return;
    }
    if (report.kind == TGgaReport::Kind::Position) {
        ++positionSerial_;
        positionClock_.start();
        positionTime_ = UtcTimeOfGga(report.time, std::chrono::system_clock::now());
        ShowVessel();
    }
    const QString t = QString::fromStdString(report.time);
    const QString time = t.size() >= 6 ? t.mid(0, 2) + ':' + t.mid(2, 2) + ':' + t.mid(4, 2) : t;
    if (report.kind == TGgaReport::Kind::Unreadable) {
        // The last good position stays; the recording goes on.
        StatusLabel->setText(time + QStringLiteral("  Нечитаемое предложение GGA (координаты «%1», «%2»): пропущено")
                                        .arg(QString::fromStdString(report.latitudeField),
                                             QString::fromStdString(report.longitudeField)));
        return;
    }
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

// ---------------------------------------------------------------- recording

struct TForm4::Position {
    double x;  // plane metres, north
    double y;  // plane metres, east (zone number in front)
};

bool TForm4::Recording() const { return Timer2->isActive(); }

bool TForm4::HasMap() const
{
    return mapView_ && mapPoint_ && mapObj_ && mapView_->GetMapHandle() != 0;
}

bool TForm4::PositionFresh() const
{
    return receiving_ && !receiverLost_ && positionClock_.isValid() && positionClock_.elapsed() <= kFreshPositionMs;
}

TForm4::Position TForm4::ReadPosition()
{
    mapPoint_->SetPlaceInp(PP_PLANE);
    mapPoint_->SetPlaceOut(PP_PLANE);
    geodesy_.ConvertTexts(LatitudeText(), LongitudeText());
    Label1->setText(QString::fromStdString(rtl::FloatToStr(geodesy_.GaussX)));
    Label2->setText(QString::fromStdString(rtl::FloatToStr(geodesy_.GaussY)));
    return {geodesy_.GaussX, geodesy_.GaussY};
}

int TForm4::WriteObject(int code, int local, std::initializer_list<std::pair<double, double>> points,
                        const QString* text, std::initializer_list<std::pair<int, QString>> semantics)
{
    mapObj_->CreateObject(0, kMetricKind, code, local);
    if (!mapObj_->ObjHandle())
        return 0;
    for (const auto& [x, y] : points) {
        if (!mapPoint_->SetPoint(x, y) || mapObj_->Metric()->AppendPoint(0, *mapPoint_->Point()) == 0)
            return 0;
    }
    if (text && !mapObj_->PutText(0, *text))
        return 0;
    for (const auto& [semantic, value] : semantics)
        if (!value.isEmpty() && !mapObj_->AppendSemantic(semantic, value))
            return 0;
    mapObj_->SetBotScale(1);
    return mapObj_->Commit();
}

void TForm4::Button1Click()
{
    if (ComboBox1->currentText() == kChoosePort) {
        ShowRecording(QStringLiteral("Выберите порт приёмника."));
        return;
    }
    if (!HasMap()) {
        Tell(QStringLiteral("Карта не открыта. Откройте или создайте карту, затем начните запись."));
        return;
    }
    // A mistyped code would record the whole day as another kind.
    CheckKind(CodeOf(MapClassEdit1, QStringLiteral("Код точек пути")), L_MARK, QStringLiteral("Код точек пути"));
    CheckKind(CodeOf(MapClassEdit2, QStringLiteral("Код точек оперативки")), L_MARK,
              QStringLiteral("Код точек оперативки"));
    CheckKind(CodeOf(MapClassEdit3, QStringLiteral("Код подписей")), L_TEXT, QStringLiteral("Код подписей"));
    CheckKind(CodeOf(MapClassEdit4, QStringLiteral("Код линии")), L_LINE, QStringLiteral("Код линии"));
    // Only positions that come from now on are recorded.
    trackSerial_ = positionSerial_;
    previousFixInTack_ = false;
    outsideExtent_ = false;
    trackPoints_ = 0;
    fixes_ = 0;
    Timer2->start();
    ShowRecording();
}

void TForm4::StopRecording(const QString& why)
{
    Timer2->stop();
    ShowRecording();
    if (!why.isEmpty())
        Tell(why);
}

void TForm4::MapSwitched()
{
    previousFixInTack_ = false;
    if (!Recording())
        return;
    Timer2->stop();
    ShowRecording(QStringLiteral("Карта сменилась: запись остановлена."));
    // Said once the switch is over: a box's own event loop must not run in
    // the middle of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Tell(HasMap() ? QStringLiteral("Запись остановлена: открыта другая карта")
                          : QStringLiteral("Запись остановлена: карта закрыта"));
        },
        Qt::QueuedConnection);
}

void TForm4::CheckKind(int code, int local, const QString& box) const
{
    const HMAP map = mapView_->GetMapHandle();
    const HRSC rsc = mapGetRscIdent(map, mapGetSiteIdent(map, 0));
    if (rsc && mapGetRscObjectExcodeIncode(rsc, code, local) != 0)
        return;
    static const char* const kinds[] = {"линейного", "площадного", "точечного", "подписи"};
    throw rtl::Exception((box + QStringLiteral(": в классификаторе карты нет вида %1 с кодом %2")
                                    .arg(QString::fromUtf8(kinds[local]))
                                    .arg(code))
                             .toStdString());
}

void TForm4::StopForFailedWrite(const mapmessages::Capture& said, const QString& what)
{
    const HMAP map = mapView_->GetMapHandle();
    if (map && !mapIsSiteFileInPlace(map, mapGetSiteIdent(map, 0))) {
        StopRecording({});
        OfferCopyOfVanishedMap(what);
        return;
    }
    StopRecording(said.Report(what));
}

bool TForm4::OfferCopyOfVanishedMap(const QString& what)
{
    const QString path = mapView_->MapFileName();
    QMessageBox ask(QMessageBox::Warning, QStringLiteral("Лотвел"),
                    what + QStringLiteral(": файл карты %1 удалён или переименован.\n"
                                          "Всё записанное до сих пор есть в открытой карте. "
                                          "Сохранить её в новый файл?")
                               .arg(path),
                    QMessageBox::NoButton, this);
    QPushButton* save = ask.addButton(QStringLiteral("Сохранить..."), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("Не сохранять"), QMessageBox::RejectRole);
    ask.setDefaultButton(save);
    ask.exec();
    if (ask.clickedButton() != save)
        return false;
    for (QString suggested = path;;) {
        const QString name = ChooseCopyName ? ChooseCopyName(suggested) : QString();
        if (name.isEmpty())
            return false;
        const HMAP map = mapView_->GetMapHandle();
        const std::optional<std::string> encoded = cp1251::TryFromUtf8(name.toStdString());
        if (!encoded) {
            Tell(QStringLiteral("Имя %1 содержит знаки, которых нет в кодировке карты").arg(name));
            continue;
        }
        mapmessages::Capture said;
        if (map && mapWriteSiteCopy(map, mapGetSiteIdent(map, 0), encoded->c_str())) {
            // The copy is the map from now on.
            mapView_->SetMapFileName(name);
            if (mapView_->GetMapHandle())
                mapView_->SetMapView(true);
            ShowRecording(QStringLiteral("Карта сохранена в %1 и открыта.").arg(name));
            return true;
        }
        Tell(said.Report(QStringLiteral("Карта не сохранена в %1").arg(name)));
        suggested = name;
    }
}

void TForm4::Timer2Timer()
{
    if (!Recording())
        return;  // a tick that was already due when the recording stopped
    if (!HasMap()) {
        StopRecording(QStringLiteral("Карта закрыта: запись остановлена."));
        return;
    }
    if (!NewPosition()) {
        // Nothing is written twice: the status says what is missing.
        QString missing = QStringLiteral("Нет новых координат от приёмника: точка пути не записана.");
        if (!receiving_)
            missing = QStringLiteral("Приёмник не подключён: точки пути не записываются.");
        else if (receiverLost_)
            missing = QStringLiteral("Приёмник отключён: точки пути не записываются.");
        ShowRecording(missing);
        return;
    }
    trackSerial_ = positionSerial_;
    try {
        const int code = CodeOf(MapClassEdit1, QStringLiteral("Код точек пути"));
        CheckKind(code, L_MARK, QStringLiteral("Код точек пути"));
        const Position p = ReadPosition();
        const QString time = QString::fromStdString(positionTime_);
        mapmessages::Capture said;
        if (WriteObject(code, L_MARK, {{p.x, p.y}}, nullptr, {{kTimeSemantic, time}}) == 0) {
            StopForFailedWrite(said, QStringLiteral("Точка пути не записана, запись остановлена"));
            return;
        }
        ++trackPoints_;
        NoteExtent(p.x, p.y);
        FollowPosition(p.x, p.y);
        ShowRecording();
    } catch (const std::exception& e) {
        StopRecording(QStringLiteral("Запись остановлена: ") + QString::fromUtf8(e.what()));
    }
}

void TForm4::Button2Click()
{
    if (!HasMap()) {
        StopRecording(QStringLiteral("Карта закрыта: оперативка не записана, запись остановлена."));
        return;
    }
    if (!PositionFresh()) {
        Tell(QStringLiteral("Нет свежих координат от приёмника: оперативка не записана."));
        return;
    }
    // Everything the fix needs is read and checked before its first object.
    const int fixCode = CodeOf(MapClassEdit2, QStringLiteral("Код точек оперативки"));
    const int labelCode = CodeOf(MapClassEdit3, QStringLiteral("Код подписей"));
    const int lineCode = CodeOf(MapClassEdit4, QStringLiteral("Код линии"));
    CheckKind(fixCode, L_MARK, QStringLiteral("Код точек оперативки"));
    CheckKind(labelCode, L_TEXT, QStringLiteral("Код подписей"));
    CheckKind(lineCode, L_LINE, QStringLiteral("Код линии"));
    const QString numberText = Edit2->text(), tack = Edit1->text();
    const int number = rtl::StrToInt(numberText.toStdString());
    if (number == INT_MAX)
        throw rtl::Exception(QStringLiteral("№ ОМС %1: следующий номер не помещается в число").arg(number).toStdString());
    CheckStorable(numberText, QStringLiteral("№ ОМС"));
    CheckStorable(tack, QStringLiteral("№ галса"));
    const int scale = mapView_->MapScale();
    if (scale <= 0)
        throw rtl::Exception("У карты нет масштаба: подписи не разместить");
    const Position p = ReadPosition();
    const double d = scale * 0.001;
    const bool firstOfTack = numberText == QStringLiteral("1");
    const bool line = !firstOfTack && previousFixInTack_;
    const QString time = QString::fromStdString(positionTime_);

    mapmessages::Capture said;
    FixBatch batch(mapView_->GetMapHandle());
    auto failed = [&](const QString& what) {
        batch.Rollback();
        mapView_->Repaint();  // objects of the dropped batch may have been drawn
        StopForFailedWrite(said, what + QStringLiteral(": оперативка %1 не записана, запись остановлена").arg(numberText));
    };
    if (!batch.Open())
        return failed(QStringLiteral("Карта не принимает запись"));
    if (!WriteObject(fixCode, L_MARK, {{p.x, p.y}}, nullptr,
                     {{kFixNumberSemantic, QString::number(number)}, {kTackSemantic, tack}, {kTimeSemantic, time}}))
        return failed(QStringLiteral("Точка оперативки"));
    if (!WriteObject(labelCode, L_TEXT, {{p.x + d, p.y + d}, {p.x + d, p.y + 3 * d}}, &numberText, {}))
        return failed(QStringLiteral("Подпись номера"));
    if (firstOfTack && !WriteObject(labelCode, L_TEXT, {{p.x - d, p.y - d}, {p.x - d, p.y - 3 * d}}, &tack, {}))
        return failed(QStringLiteral("Подпись галса"));
    if (line && !WriteObject(lineCode, L_LINE, {{prevFixX_, prevFixY_}, {p.x, p.y}}, nullptr, {{kTackSemantic, tack}}))
        return failed(QStringLiteral("Линия"));
    if (!batch.Commit())
        return failed(QStringLiteral("Запись в файл карты"));

    prevFixX_ = p.x;
    prevFixY_ = p.y;
    previousFixInTack_ = true;
    ++fixes_;
    // The tack name stays; only the number moves on (Edit1Change is not
    // involved).
    Edit2->setText(QString::number(number + 1));
    NoteExtent(p.x, p.y);
    ShowRecording();
}

void TForm4::Button3Click()
{
    StopRecording({});
    const QString name = Edit1->text();
    const qsizetype dash = name.indexOf('-');
    const int number = rtl::StrToInt((dash < 0 ? name : name.mid(dash + 1)).toStdString());
    if (number == INT_MAX)
        throw rtl::Exception(QStringLiteral("№ галса %1: следующий номер не помещается в число").arg(name).toStdString());
    Edit1->setText(QStringLiteral("г-") + QString::number(number + 1));
}

void TForm4::Edit1Change()
{
    Edit2->setText(QStringLiteral("1"));
    previousFixInTack_ = false;
    ShowRecording();
}

void TForm4::ShowRecording(const QString& note)
{
    // The buttons follow the recording: start while idle, fixes while it runs.
    Button1->setEnabled(!Recording());
    Button2->setEnabled(Recording());
    QString text = Recording() ? QStringLiteral("Идёт запись") : QStringLiteral("Запись не идёт");
    text += QStringLiteral(" · галс %1 · точек пути: %2 · оперативок: %3").arg(Edit1->text()).arg(trackPoints_).arg(fixes_);
    if (!note.isEmpty())
        text += '\n' + note;
    else if (Recording() && outsideExtent_)
        text += QStringLiteral("\nСудно за границей карты; точки записываются.");
    RecordLabel->setText(text);
}

void TForm4::NoteExtent(double x, double y)
{
    const TMapDFrame frame = mapView_->GetMapFrame(PP_PLANE);
    outsideExtent_ = x < frame.X1 || x > frame.X2 || y < frame.Y1 || y > frame.Y2;
}

void TForm4::ShowVessel()
{
    if (!HasMap())
        return;
    // The vessel is shown whether or not a survey records. Its course: the
    // receiver's (RMC, VTG) turned to grid north while the vessel makes way,
    // else the view's course over ground from the positions; at rest a
    // receiver's course is noise.
    try {
        TGeodesy geodesy;
        geodesy.ConvertTexts(LatitudeText(), LongitudeText());
        const TGroundMotion& motion = reader_.Motion();
        double course = std::numeric_limits<double>::quiet_NaN();
        if (motion.courseTrue && motion.speedKnots && *motion.speedKnots >= kMinSpeedForCourse)
            course = *motion.courseTrue - MeridianConvergence(geodesy.Latitude, geodesy.Longitude);
        mapView_->SetVessel(geodesy.GaussX, geodesy.GaussY, course);
    } catch (const std::exception&) {
        // A position that does not read shows no vessel; recording reports it.
    }
}

void TForm4::FollowPosition(double x, double y)
{
    if (!FollowVessel->isChecked() || !mapView_->MapView())
        return;
    double px = x, py = y;
    if (mapView_->ConvertPoint(px, py, PP_PLANE, PP_PICTURE) != 0)
        return;
    // Scroll once the vessel comes within a tenth of the window of its edge.
    const QSize window = mapView_->viewport()->size();
    const int marginX = window.width() / 10, marginY = window.height() / 10;
    const double left = mapView_->MapLeft(), top = mapView_->MapTop();
    const bool inSight = px >= left + marginX && px <= left + window.width() - marginX && py >= top + marginY &&
                         py <= top + window.height() - marginY;
    if (inSight)
        return;
    mapPoint_->SetPlaceInp(PP_PLANE);
    if (mapPoint_->SetPoint(x, y))
        mapView_->ScaleToPoint(0, mapPoint_->Point());
}
