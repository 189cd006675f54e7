#include "Unit4.h"

#include "AfComPortCore.h"

#include "depth.h"
#include "errorreport.h"
#include "forms.h"
#include "mClasBtn.h"
#include "mapcmp.h"
#include "rtl.h"
#include "settings.h"
#include "surveylines.h"
#include "utctime.h"
#include "viewmapwriter.h"
#include "zuvedoza.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

const QString kChoosePort = QStringLiteral("Выберете порт");
// What the form keeps between runs.
const QString kSpeedSetting = QStringLiteral("survey/baud");
const QString kSounderSpeedSetting = QStringLiteral("survey/sounderBaud");
const QString kLowestQualitySetting = QStringLiteral("survey/lowestQuality");
const QString kDraftSetting = QStringLiteral("survey/draft");
const QString kToleranceSetting = QStringLiteral("survey/tolerance");
const QString kWithoutChecksumSetting = QStringLiteral("survey/acceptWithoutChecksum");
const QString kEnoughSetting = QStringLiteral("survey/lineCoverage");

// A receiver date this far from the computer's clock is shown beside it.
constexpr std::chrono::hours kDateMismatch{24};

// The height of the controls placed on the form; the status texts follow.
constexpr int kControlsHeight = 772;

void Tell(const QString& text) { rtl::ErrorReport::Instance().Show(text); }

// What a depth sentence gave: its reading, or none.
std::optional<TDepthReading> ReportedDepth(const TGgaReport& report)
{
    if (report.kind == TGgaReport::Kind::Depth)
        return report.depth;
    return std::nullopt;
}

// A number typed with a point or a comma, above `low` and at most `high`.
std::optional<double> NumberTyped(QString text, double low, double high)
{
    text = text.trimmed().replace(',', '.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value > low && value <= high))
        return std::nullopt;
    return value;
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

TForm4::TForm4(std::unique_ptr<IAfComPort> port, QWidget* parent, std::unique_ptr<IAfComPort> sounderPort)
    : QWidget(parent)
{
    recorder_ = new SurveyRecorder(this);
    receiver_ = new TPortLink(std::move(port), QStringLiteral("приёмник"), this);
    AfComPort1 = receiver_->Port();
    AfComPort1->setObjectName(QStringLiteral("AfComPort1"));
    Timer1 = receiver_->Timer();
    receiver_->OnData = [this](const std::string& bytes, TRawClock::time_point at) { ReceiverData(bytes, at); };
    receiver_->OnRaw = [this](const std::string& bytes, TRawClock::time_point at) {
        recorder_->RawReceived(receiver_->RecordName(), bytes, at);
    };
    receiver_->OnRawClosed = [this] { recorder_->RawPortClosed(receiver_->RecordName()); };
    receiver_->OnState = [this] { ReceiverStateChanged(); };
    connect(Timer1, &QTimer::timeout, this, [this] { SentenceWatchTick(); });
    receiver_->OnSilent = [this] { ReceiverSilent(); };
    receiver_->OnLost = [this](bool reconnecting) { ReceiverLost(reconnecting); };
    receiver_->OnBack = [this] { ReceiverBack(); };

    AfComPort2 = nullptr;
    if (sounderPort) {
        sounder_ = new TPortLink(std::move(sounderPort), QStringLiteral("эхолот"), this);
        AfComPort2 = sounder_->Port();
        AfComPort2->setObjectName(QStringLiteral("AfComPort2"));
        sounder_->OnData = [this](const std::string& bytes, TRawClock::time_point at) { SounderData(bytes, at); };
        sounder_->OnRaw = [this](const std::string& bytes, TRawClock::time_point at) {
            recorder_->RawReceived(sounder_->RecordName(), bytes, at);
        };
        sounder_->OnRawClosed = [this] { recorder_->RawPortClosed(sounder_->RecordName()); };
        // Bytes that never make a sentence on the sounder's port are said too.
        connect(sounder_->Timer(), &QTimer::timeout, this, [this] {
            if (++sounderTicksWithoutSentence_ > 2 && sounderBytesWithoutSentence_ > 0 && sounder_->Receiving() &&
                !sounder_->Lost() && sounder_->SilentTicks() <= 1)
                SounderLabel->setText(NotNmeaText(sounder_->Name()));
        });
        sounder_->OnSilent = [this] {
            sounderReader_.Discard();
            if (!sounder_->Lost())
                SounderLabel->setText(sounder_->Name() + QStringLiteral(": эхолот не отвечает"));
        };
        sounder_->OnLost = [this](bool reconnecting) {
            SounderLabel->setText(sounder_->Name() + (reconnecting ? QStringLiteral(": эхолот отключён, переподключение…")
                                                                   : QStringLiteral(": эхолот отключён")));
        };
        sounder_->OnBack = [this] {
            sounderReader_.Discard();
            SounderLabel->setText(sounder_->Name() + QStringLiteral(": эхолот снова подключён"));
        };
    }
    // The depth's age goes on while nothing comes.
    depthTimer_ = new QTimer(this);
    depthTimer_->setInterval(250);
    connect(depthTimer_, &QTimer::timeout, this, [this] { ShowDepth(); });
    depthTimer_->start();
    Timer2 = recorder_->TickTimer();
    connect(recorder_, &SurveyRecorder::Changed, this, [this] { ShowRecording(); });
    connect(recorder_, &SurveyRecorder::QualityDropped, this, [] { QApplication::beep(); });
    connect(recorder_, &SurveyRecorder::Said, this, rtl::Guarded([](const QString& message) { Tell(message); }));
    connect(recorder_, &SurveyRecorder::MapFileGone, this,
            rtl::Guarded([this](const QString& what) { OfferCopyOfVanishedMap(what); }));

    FollowVessel = new QAction(QStringLiteral("Следовать за судном"), this);
    FollowVessel->setCheckable(true);
    FollowVessel->setChecked(true);
    connect(FollowVessel, &QAction::toggled, recorder_, &SurveyRecorder::SetFollowVessel);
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
    connect(ComboBox1, &QComboBox::activated, this, rtl::Guarded([this] { ComboBox1Activated(); }));
    // Queued as the receiver's: the sounder's probe runs a nested event loop.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, rtl::Guarded([this] { ComboBox2Change(); }),
            Qt::QueuedConnection);
    connect(Edit3, &QLineEdit::editingFinished, this, rtl::Guarded([this] { Edit3Exit(); }));
    connect(SpeedBox, &QComboBox::currentIndexChanged, this, rtl::Guarded([this] { SpeedBoxChange(); }));
    connect(SounderSpeedBox, &QComboBox::currentIndexChanged, this, rtl::Guarded([this] { SounderSpeedBoxChange(); }),
            Qt::QueuedConnection);
    connect(LowestQualityBox, &QComboBox::currentIndexChanged, this,
            rtl::Guarded([this] { LowestQualityBoxChange(); }));
    connect(Button1, &QPushButton::clicked, this, rtl::Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, rtl::Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, rtl::Guarded([this] { Button3Click(); }));
    connect(Edit1, &QLineEdit::textChanged, this, rtl::Guarded([this] { Edit1Change(); }));
    connect(Edit2, &QLineEdit::textChanged, recorder_, &SurveyRecorder::SetFixNumberText);
    const std::pair<TMapClassEdit*, SurveyRecorder::Code> boxes[] = {{MapClassEdit1, SurveyRecorder::Code::Track},
                                                                      {MapClassEdit2, SurveyRecorder::Code::FixPoint},
                                                                      {MapClassEdit3, SurveyRecorder::Code::Label},
                                                                      {MapClassEdit4, SurveyRecorder::Code::Line}};
    for (const auto& [box, code] : boxes) {
        recorder_->SetCodeText(code, box->text());
        connect(box, &QLineEdit::textChanged, recorder_,
                [this, code = code](const QString& text) { recorder_->SetCodeText(code, text); });
    }
    recorder_->SetTackName(Edit1->text());
    recorder_->SetFixNumberText(Edit2->text());

    SelectLine = new QAction(QStringLiteral("Выбрать галс"), this);
    SelectLine->setCheckable(true);
    connect(LineBox, &QComboBox::activated, this,
            rtl::Guarded([this](int index) { recorder_->ActivateLine(index - 1); }));
    connect(NextLineButton, &QPushButton::clicked, this, rtl::Guarded([this] {
                if (!recorder_->Lines()->Active())
                    throw rtl::Exception("Сначала выберите галс плана.");
                if (!recorder_->NextLine())
                    throw rtl::Exception("Это последний галс плана.");
            }));
    connect(ToleranceEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::optional<double> metres = NumberTyped(text, 0, 1000);
        ToleranceEdit->setStyleSheet(metres ? QString() : QStringLiteral("color: red;"));
        if (metres)
            recorder_->Lines()->SetTolerance(*metres);
    });
    // The tolerance typed is kept for the next run, as the draft is; one that
    // is no number is refused saying what it must be, as the draft's is.
    connect(ToleranceEdit, &QLineEdit::editingFinished, this, [this] {
        if (!NumberTyped(ToleranceEdit->text(), 0, 1000)) {
            const QString typed = ToleranceEdit->text();
            ToleranceEdit->setText(QString::number(recorder_->Lines()->Tolerance()));
            Tell(QStringLiteral("Допуск «%1» не принят: введите число больше 0 и не больше 1000 (метры, через точку "
                                "или запятую). Остаётся %2 м.")
                     .arg(typed, ToleranceEdit->text()));
            return;
        }
        rtl::UserSettings()->setValue(kToleranceSetting, recorder_->Lines()->Tolerance());
    });
    connect(EnoughEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::optional<double> percent = NumberTyped(text, 0, 100);
        EnoughEdit->setStyleSheet(percent ? QString() : QStringLiteral("color: red;"));
        if (percent)
            recorder_->Lines()->SetEnough(*percent / 100);
    });
    connect(EnoughEdit, &QLineEdit::editingFinished, this, [this] {
        if (!NumberTyped(EnoughEdit->text(), 0, 100)) {
            const QString typed = EnoughEdit->text();
            EnoughEdit->setText(QString::number(recorder_->Lines()->Enough() * 100));
            Tell(QStringLiteral("Покрытие «%1» не принято: введите число процентов больше 0 и не больше 100. "
                                "Остаётся %2 %.")
                     .arg(typed, EnoughEdit->text()));
            return;
        }
        rtl::UserSettings()->setValue(kEnoughSetting, recorder_->Lines()->Enough());
    });
    if (const double kept = rtl::UserSettings()->value(kEnoughSetting).toDouble(); kept > 0 && kept <= 1)
        EnoughEdit->setText(QString::number(kept * 100));
    if (const double kept = rtl::UserSettings()->value(kToleranceSetting).toDouble(); kept > 0 && kept <= 1000)
        ToleranceEdit->setText(QString::number(kept));
    connect(AutoEndsCheck, &QCheckBox::toggled, recorder_, &SurveyRecorder::SetAutoEnds);
    connect(WithoutChecksumCheck, &QCheckBox::toggled, this, [this](bool accept) {
        rtl::UserSettings()->setValue(kWithoutChecksumSetting, accept);
        TakeChecksumChoice();
    });
    TakeChecksumChoice();
    connect(recorder_->Lines(), &SurveyLines::Changed, this, [this] { ShowLines(); });
    AddKeys();
    if (const auto draft = ParseDraft(rtl::UserSettings()->value(kDraftSetting).toString().toStdString()))
        recorder_->SetDraft(*draft);
    Edit3->setText(QString::fromStdString(FormatDepth(recorder_->Draft())));
    ShowRecording();
    ShowDepth();
}

void TForm4::SetMapComponents(TMapView* view, TMapPoint* point, TMapObj* object)
{
    SetMapView(view);
    view_ = view;
    // A child made after the recorder: it goes after the recorder does.
    auto* writer = view ? new ViewMapWriter(view, point, object, this) : nullptr;
    recorder_->SetMapWriter(writer);
    delete writer_;
    writer_ = writer;
    if (view)
        connect(view, &TMapViewWindow::OnMapPaint, this,
                [this](QObject*, QPainter* painter, const QRect&) { DrawActiveLine(painter); });
    // The keys work in the view's window too (one action for both windows:
    // docked, they are one window).
    if (view && view->window())
        view->window()->addActions(Keys);
}

void TForm4::AddKeys()
{
    const std::pair<int, QPushButton*> keys[] = {
        {Qt::Key_F5, Button1}, {Qt::Key_F6, Button2}, {Qt::Key_F7, NextLineButton}, {Qt::Key_F8, Button3}};
    for (const auto& [key, button] : keys) {
        auto* action = new QAction(button->text(), this);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WindowShortcut);
        // A key pressed while the form is out of sight brings it into sight,
        // so that what the key did (or why it did nothing) can be read.
        connect(action, &QAction::triggered, button, [this, button = button] {
            ComeIntoSight();
            if (button->isEnabled())
                button->click();
        });
        Keys.append(action);
    }
    addActions(Keys);
}

void TForm4::ComeIntoSight()
{
    if (isVisible())
        return;
    // Whatever holds the form (the main window's panel, or the form as a
    // window of its own) is shown.
    for (QWidget* w = this; w; w = w->parentWidget())
        if (w->isHidden())
            w->show();
    window()->raise();
}

TForm4::~TForm4()
{
    FormDestroy();
}

void TForm4::BuildLayout()
{
    setWindowTitle(QStringLiteral("Лотвел"));
    // In the main window's panel the caption is not shown: the form is named
    // for screen readers by what it is.
    setAccessibleName(QStringLiteral("Управление съёмкой"));
    // The controls keep their places on the form (303 pixels wide); the
    // receiver's and the recording's words under them take the lines they
    // need, so no warning is ever cut off.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->addSpacing(kControlsHeight);
    setMinimumWidth(303);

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
    // A lamp rather than a choice: a filled dot, green while the receiver
    // talks, grey when not.
    RadioButton1->setStyleSheet(QStringLiteral(
        "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 8px;"
        " border: 1px solid #505050; background: #8c8c8c; }"
        "QRadioButton::indicator:checked { border-color: #0b5d1e; background: #22b14c; }"));
    KeepIndicatorCaptionReadable();
    ShowReceiverTalking(false);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                         QStringLiteral("COM4")});
    ComboBox1->setEditText(kChoosePort);
    ComboBox1->setGeometry(120, 163, 173, 24);
    ComboBox1->setAccessibleName(QStringLiteral("Порт приёмника"));
    ComboBox1->setToolTip(QStringLiteral("Порт приёмника: COM1…COM4 или имя порта с его номером"));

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
    // Both status texts wrap under the controls, so none is cut at the
    // form's edge (made before anything the recorder tells of).
    for (QLabel** status : {&StatusLabel, &RecordLabel}) {
        *status = new QLabel(this);
        (*status)->setWordWrap(true);
        (*status)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(*status);
    }
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setAccessibleDescription(QStringLiteral("Приёмник"));
    RecordLabel->setObjectName(QStringLiteral("RecordLabel"));
    RecordLabel->setAccessibleDescription(QStringLiteral("Запись"));
    layout->addStretch(1);

    // A status text of its own height, wrapping.
    auto status = [&label](const QString& name, const QString& description, int y, int height) {
        QLabel* l = label(QString(), 8, y, 287);
        l->setObjectName(name);
        l->setAccessibleDescription(description);
        l->setWordWrap(true);
        l->setFixedHeight(height);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    // The receiver's solution: boxes to read, named by their labels.
    auto shown = [this, &edit, &label](const QString& caption, int y) {
        QLineEdit* box = edit(QStringLiteral("—"), 163, y, 130);
        box->setReadOnly(true);
        label(caption, 8, y, 150)->setBuddy(box);
        return box;
    };
    QualityEdit = shown(QStringLiteral("Качество"), 288);
    SatellitesEdit = shown(QStringLiteral("Спутники"), 316);
    HdopEdit = shown(QStringLiteral("HDOP"), 344);
    DiffAgeEdit = shown(QStringLiteral("Возраст поправок"), 372);
    DateLabel = status(QStringLiteral("DateLabel"), QStringLiteral("Дата"), 398, 32);

    // A list box named by its label, not by the value it shows.
    auto choice = [this, &label](const QString& caption, int y) {
        auto* box = new QComboBox(this);
        box->setGeometry(163, y, 130, 24);
        label(caption, 8, y, 150)->setBuddy(box);
        box->setAccessibleName(caption);
        return box;
    };
    const auto settings = rtl::UserSettings();
    LowestQualityBox = choice(QStringLiteral("Не ниже"), 432);
    const int lowest = settings->value(kLowestQualitySetting, SurveyRecorder::kQualityFloors[0].rank).toInt();
    for (const SurveyRecorder::QualityFloor& floor : SurveyRecorder::kQualityFloors) {
        LowestQualityBox->addItem(QString::fromUtf8(floor.name), floor.rank);
        if (floor.rank == lowest)
            LowestQualityBox->setCurrentIndex(LowestQualityBox->count() - 1);
    }
    recorder_->SetLowestQuality(LowestQualityBox->currentData().toInt());
    // A port's speed: NMEA 0183's 4800 baud unless another was kept.
    auto speedChoice = [&](const QString& caption, int y, const QString& setting) {
        QComboBox* box = choice(caption, y);
        const int baud = settings->value(setting, kReceiverSpeeds[0].baud).toInt();
        for (const TAfReceiverSpeed& speed : kReceiverSpeeds) {
            box->addItem(QString::number(speed.baud), speed.baud);
            if (speed.baud == baud)
                box->setCurrentIndex(box->count() - 1);
        }
        return box;
    };
    SpeedBox = speedChoice(QStringLiteral("Скорость"), 460, kSpeedSetting);

    // The planned lines: the active one, the next, the tolerance the
    // helmsman keeps to, and the run started and ended at the line's ends.
    LineBox = new QComboBox(this);
    LineBox->setGeometry(70, 490, 223, 24);
    label(QStringLiteral("Галс"), 8, 491, 60)->setBuddy(LineBox);
    LineBox->setAccessibleName(QStringLiteral("Галс"));
    NextLineButton = new QPushButton(QStringLiteral("Следующий галс"), this);
    NextLineButton->setGeometry(8, 520, 130, 25);
    NextLineButton->setToolTip(QStringLiteral("Следующий галс плана (F7)"));
    ToleranceEdit = edit(QStringLiteral("5"), 243, 521, 50);
    label(QStringLiteral("Допуск, м"), 160, 521, 80)->setBuddy(ToleranceEdit);
    EnoughEdit = edit(QStringLiteral("90"), 243, 550, 50);
    EnoughEdit->setToolTip(QStringLiteral("Галс «пройден», когда запись покрыла столько процентов его длины; "
                                          "меньше — «частично»"));
    label(QStringLiteral("Пройден от покрытия, %"), 8, 550, 230)->setBuddy(EnoughEdit);
    AutoEndsCheck = new QCheckBox(QStringLiteral("Начинать и заканчивать у концов галса"), this);
    AutoEndsCheck->setGeometry(8, 580, 287, 22);

    // The echo sounder: where its depths come from, the transducer's draft,
    // and the depth in type large enough to read at arm's length.
    ComboBox2 = choice(QStringLiteral("Эхолот"), 610);
    ComboBox2->addItems({QString::fromUtf8(kNoSounder), QString::fromUtf8(kSounderOnReceiver), QStringLiteral("COM1"),
                         QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")});
    ComboBox2->setCurrentIndex(1);
    SounderSpeedBox = speedChoice(QStringLiteral("Скорость эхолота"), 638, kSounderSpeedSetting);
    SounderSpeedBox->setToolTip(QStringLiteral("Скорость порта эхолота, когда он на своём порту"));
    Edit3 = edit(QString(), 163, 666, 130);
    Edit3->setToolTip(QStringLiteral("От 0.00 до 10.00 м; добавляется к глубине от датчика (DBT, DPT без смещения)"));
    label(QStringLiteral("Осадка датчика, м"), 8, 666, 150)->setBuddy(Edit3);
    DepthLabel = label(QString(), 8, 694, 287);
    DepthLabel->setObjectName(QStringLiteral("DepthLabel"));
    DepthLabel->setAccessibleDescription(QStringLiteral("Глубина"));
    DepthLabel->setFixedHeight(44);
    DepthLabel->setToolTip(QStringLiteral("Глубина под поверхностью воды и сколько секунд назад она пришла"));
    QFont large = DepthLabel->font();
    large.setPointSizeF(large.pointSizeF() * 2);
    large.setBold(true);
    DepthLabel->setFont(large);
    // Old devices send no checksum; anything else that lacks one is refused.
    WithoutChecksumCheck = new QCheckBox(QStringLiteral("Принимать предложения без контрольной суммы"), this);
    WithoutChecksumCheck->setGeometry(8, 742, 287, 22);
    WithoutChecksumCheck->setToolTip(QStringLiteral("Только для старых приборов, которые не передают «*hh»: "
                                                    "строка, оборванная при отключении, тогда тоже читается"));
    WithoutChecksumCheck->setChecked(settings->value(kWithoutChecksumSetting, false).toBool());
    // What the sounder's port said wraps under the receiver's words.
    SounderLabel = new QLabel(this);
    SounderLabel->setObjectName(QStringLiteral("SounderLabel"));
    SounderLabel->setAccessibleDescription(QStringLiteral("Эхолот"));
    SounderLabel->setWordWrap(true);
    SounderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->insertWidget(layout->indexOf(RecordLabel) + 1, SounderLabel);

    // The form's own size as a window of its own; in the survey panel the
    // panel's layout gives it its room.
    resize(303, 868);
    layout->activate();
    rtl::CentreOnScreen(this);
}

void TForm4::SetMapView(TMapView* view)
{
    for (TMapClassEdit* box : {MapClassEdit1, MapClassEdit2, MapClassEdit3, MapClassEdit4}) {
        box->SetMapView(view);
        box->SetSiteNum(0);
    }
}

void TForm4::TakeChecksumChoice()
{
    const bool accept = WithoutChecksumCheck->isChecked();
    reader_.SetAcceptWithoutChecksum(accept);
    sounderReader_.SetAcceptWithoutChecksum(accept);
}

void TForm4::ComboBox1Change()
{
    Timer1->stop();
    // Another port: what the last receiver gave and said is not this one's.
    if (ComboBox1->currentText() != portName_) {
        recorder_->ForgetReceiver();
        StatusLabel->clear();
    }
    portName_ = ComboBox1->currentText();
    ConnectReceiver();
}

void TForm4::ConnectReceiver()
{
    ShowReceiverTalking(false);
    uint16_t number = 0;
    if (sounder_ && sounder_->Port()->IsOpen() && PortNumberFromName(portName_, number)
        && number == sounder_->Port()->ComNumber())
        GiveSounderPortToReceiver(sounder_->Name() + QStringLiteral(" отдан приёмнику: глубины — с порта приёмника."));
    // Another receiver may answer now: its date and motion are its own, and
    // what the last one left half sent is not finished by it. What it sends
    // from the probe on is read as the raw record keeps it.
    reader_.ForgetReceiver();
    reader_.Discard();
    // A newer call owns the port and the indicator when this one is superseded.
    if (ShowConnected(receiver_, receiver_->Connect(portName_, RateChosenIn(SpeedBox)), StatusLabel)) {
        // The indicator waits for the first whole sentence.
        ticksWithoutSentence_ = 0;
        sentencesSeen_ = reader_.SentencesRead();
        bytesWithoutSentence_ = 0;
    }
}

TAfBaudrate TForm4::RateChosenIn(const QComboBox* speedBox)
{
    TAfBaudrate rate = kReceiverSpeeds[0].rate;
    ReceiverBaudRate(speedBox->currentData().toInt(), rate);
    return rate;
}

void TForm4::ComboBox1Activated()
{
    // A new text is taken by ComboBox1Change; the same one changes no text.
    if (ComboBox1->currentText() == portName_)
        ComboBox1Change();
}

void TForm4::SpeedBoxChange()
{
    rtl::UserSettings()->setValue(kSpeedSetting, SpeedBox->currentData().toInt());
    uint16_t number = 0;
    if (PortNumberFromName(portName_, number))
        ComboBox1Change();  // the chosen receiver, probed again at the new speed
}

void TForm4::SounderSpeedBoxChange()
{
    rtl::UserSettings()->setValue(kSounderSpeedSetting, SounderSpeedBox->currentData().toInt());
    uint16_t number = 0;
    if (PortNumberFromName(ComboBox2->currentText(), number))
        ComboBox2Change();  // the chosen sounder, probed again at the new speed
}

void TForm4::LowestQualityBoxChange()
{
    const int rank = LowestQualityBox->currentData().toInt();
    rtl::UserSettings()->setValue(kLowestQualitySetting, rank);
    recorder_->SetLowestQuality(rank);
}

void TForm4::SounderData(const std::string& bytes, SurveyRecorder::Clock::time_point at)
{
    const unsigned long before = sounderReader_.SentencesRead();
    // Only depths are taken from the sounder's port; one without a depth
    // (the bottom lost) is taken too, so that no older depth outlives it.
    bool depth = false;
    for (const TGgaReport& report : sounderReader_.Append(bytes))
        if (report.kind == TGgaReport::Kind::Depth || report.kind == TGgaReport::Kind::NoDepth) {
            recorder_->DepthReceived(ReportedDepth(report), at);
            depth = true;
        }
    if (sounderReader_.SentencesRead() != before) {
        sounderTicksWithoutSentence_ = 0;
        sounderBytesWithoutSentence_ = 0;
    } else {
        sounderBytesWithoutSentence_ += bytes.size();
    }
    if (depth) {
        SounderLabel->setText(sounder_->Name() + QStringLiteral(": эхолот на связи"));
        ShowDepth();
    }
}

bool TForm4::DepthsOnReceiverPort() const
{
    return ComboBox2->currentText() == QString::fromUtf8(kSounderOnReceiver);
}

void TForm4::ReceiverData(const std::string& bytes, SurveyRecorder::Clock::time_point at)
{
    // The sentences this piece completes came when it came.
    for (const TGgaReport& report : reader_.Append(bytes))
        ShowReport(report, at);
    if (reader_.SentencesRead() != sentencesSeen_) {
        sentencesSeen_ = reader_.SentencesRead();
        ticksWithoutSentence_ = 0;
        bytesWithoutSentence_ = 0;
        ShowReceiverTalking(true);
    } else {
        bytesWithoutSentence_ += bytes.size();
    }
}

void TForm4::ShowReport(const TGgaReport& report, SurveyRecorder::Clock::time_point at)
{
    if (report.kind == TGgaReport::Kind::Depth || report.kind == TGgaReport::Kind::NoDepth) {
        if (DepthsOnReceiverPort()) {
            recorder_->DepthReceived(ReportedDepth(report), at);
            ShowDepth();
        }
        return;
    }
    if (report.kind == TGgaReport::Kind::NoTime) {
        StatusLabel->setText(QStringLiteral("Нет данных"));
        return;
    }
    if (report.kind == TGgaReport::Kind::Position || report.kind == TGgaReport::Kind::NoFix) {
        recorder_->SetGroundMotion(reader_.Motion());
        recorder_->PositionReceived(report, at);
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
    receiver_->Tick();
    SentenceWatchTick();
}

void TForm4::SentenceWatchTick()
{
    // Sentences refused for want of a checksum are counted as they come.
    if (const unsigned long refused = reader_.WithoutChecksum() + sounderReader_.WithoutChecksum();
        refused != refusedShown_) {
        refusedShown_ = refused;
        ShowRecording();
    }
    if (++ticksWithoutSentence_ > 2) {
        ShowReceiverTalking(false);
        // Bytes that never make a sentence: another speed, or no NMEA device.
        // (Bytes still coming: a port gone quiet is silence, said apart.)
        if (bytesWithoutSentence_ > 0 && receiver_->Receiving() && !receiver_->Lost() && receiver_->SilentTicks() <= 1)
            StatusLabel->setText(NotNmeaText(portName_));
    }
}

QString TForm4::NotNmeaText(const QString& port)
{
    return port + QStringLiteral(": данные есть, но не NMEA — проверьте скорость порта");
}

void TForm4::ReceiverSilent()
{
    // Silence: what was half received will not be finished.
    reader_.Discard();
    if (!receiver_->Lost())
        StatusLabel->setText(QStringLiteral("Приёмник молчит %1 с").arg(receiver_->SilentTicks()));
}

void TForm4::ReceiverLost(bool reconnecting)
{
    StatusLabel->setText(reconnecting ? QStringLiteral("Приёмник отключён, переподключение…")
                                      : portName_ + QStringLiteral(": приёмник отключён"));
}

void TForm4::ReceiverBack()
{
    // The same device on the same number: no probe. What it sent before it
    // went away is not finished now.
    reader_.Discard();
    StatusLabel->setText(portName_ + QStringLiteral(": приёмник снова подключён, ждём координаты"));
}

void TForm4::ReceiverStateChanged()
{
    recorder_->SetReceiverState(receiver_->Receiving(), receiver_->Lost());
    // Closed, unplugged, gone off the bus: out until it talks again.
    if (!receiver_->Receiving() || receiver_->Lost())
        ShowReceiverTalking(false);
}

void TForm4::ShowReceiverTalking(bool talking)
{
    RadioButton1->setChecked(talking);
    RadioButton1->setToolTip(talking ? QStringLiteral("Приёмник передаёт данные")
                                     : QStringLiteral("Нет данных от приёмника"));
    RadioButton1->setAccessibleDescription(RadioButton1->toolTip());
}

void TForm4::KeepIndicatorCaptionReadable()
{
    QPalette p = palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    RadioButton1->setPalette(p);
}

void TForm4::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A night palette (or a day one again) from the window around the form.
    if (event->type() == QEvent::PaletteChange && RadioButton1)
        KeepIndicatorCaptionReadable();
}

void TForm4::FormDestroy()
{
    receiver_->Shutdown();
    if (sounder_)
        sounder_->Shutdown();
}

// ---------------------------------------------------------------- recording

void TForm4::Button1Click()
{
    if (ComboBox1->currentText() == kChoosePort) {
        recorder_->ShowNote(QStringLiteral("Выберите порт приёмника."));
        return;
    }
    // A draft typed but not yet confirmed (F5 from its box) counts.
    if (Edit3->text() != QString::fromStdString(FormatDepth(recorder_->Draft())))
        Edit3Exit();
    recorder_->Start();
}

void TForm4::Timer2Timer() { recorder_->Tick(); }

void TForm4::Button2Click() { recorder_->Fix(); }

void TForm4::Button3Click() { recorder_->FinishTack(); }

void TForm4::Edit1Change() { recorder_->SetTackName(Edit1->text()); }

// ---------------------------------------------------------------- sounder

void TForm4::ComboBox2Change()
{
    const QString choice = ComboBox2->currentText();
    if (sounder_)
        sounder_->Close();
    sounderReader_.Discard();
    sounderBytesWithoutSentence_ = 0;
    sounderTicksWithoutSentence_ = 0;
    SounderLabel->clear();
    ShowDepth();
    uint16_t number = 0;
    if (!PortNumberFromName(choice, number))
        return;  // none, or the receiver's port
    if (!sounder_) {
        SounderLabel->setText(QStringLiteral("Второго порта нет: эхолот только на порту приёмника."));
        return;
    }
    uint16_t receiverNumber = 0;
    if (AfComPort1->IsOpen() && PortNumberFromName(portName_, receiverNumber) && receiverNumber == number) {
        // One port, one reader: a sounder on the receiver's port is read there.
        GiveSounderPortToReceiver(choice + QStringLiteral(" — порт приёмника. Глубины с него берутся при выборе "
                                                          "«порт приёмника»."));
        Tell(SounderLabel->text());
        return;
    }
    if (ShowConnected(sounder_, sounder_->Connect(choice, RateChosenIn(SounderSpeedBox)), SounderLabel))
        SounderLabel->setText(choice + QStringLiteral(": ждём глубины"));
}

bool TForm4::ShowConnected(TPortLink* link, TPortLink::Outcome outcome, QLabel* status)
{
    switch (outcome) {
    case TPortLink::Outcome::OpenFailed: {
        status->setText(link->FailureText());
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), link->FailureText(), QMessageBox::Ok, this);
        box.exec();
        return false;
    }
    case TPortLink::Outcome::Modem:
        status->setText(link->Name() + QStringLiteral(" занят модемом"));
        return false;
    case TPortLink::Outcome::Receiving:
        return true;
    case TPortLink::Outcome::NoPort:
    case TPortLink::Outcome::Superseded:
        return false;
    }
    return false;
}

void TForm4::GiveSounderPortToReceiver(const QString& why)
{
    if (sounder_)
        sounder_->Close();
    sounderReader_.Discard();
    {
        const QSignalBlocker quiet(ComboBox2);
        ComboBox2->setCurrentText(QString::fromUtf8(kSounderOnReceiver));
    }
    SounderLabel->setText(why);
}

void TForm4::Edit3Exit()
{
    const std::optional<double> draft = ParseDraft(Edit3->text().trimmed().toStdString());
    if (!draft) {
        const QString typed = Edit3->text();
        Edit3->setText(QString::fromStdString(FormatDepth(recorder_->Draft())));
        Tell(QStringLiteral("Осадка датчика «%1» не принята: введите число от 0.00 до 10.00 (метры, "
                            "через точку или запятую). Остаётся %2 м.")
                 .arg(typed, Edit3->text()));
        return;
    }
    recorder_->SetDraft(*draft);
    Edit3->setText(QString::fromStdString(FormatDepth(*draft)));
    rtl::UserSettings()->setValue(kDraftSetting, Edit3->text());
    ShowDepth();
}

void TForm4::ShowDepth()
{
    const auto depth = recorder_->LastDepth();
    const auto at = recorder_->LastDepthAt();
    const auto age = at ? SurveyRecorder::Clock::now() - *at : SurveyRecorder::Clock::duration::max();
    if (!depth || age > std::chrono::milliseconds(kDepthCurrentMs)) {
        DepthLabel->setText(QStringLiteral("Эхолот: нет данных"));
        return;
    }
    const double seconds = std::chrono::duration<double>(age).count();
    DepthLabel->setText(QStringLiteral("%1 м · %2 с")
                            .arg(QString::fromStdString(FormatDepth(depth->depth)))
                            .arg(QString::number(seconds, 'f', 1)));
}

void TForm4::OfferCopyOfVanishedMap(const QString& what)
{
    const QString path = view_ ? view_->MapFileName() : QString();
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
        return;
    // A name the map cannot take is said and asked again.
    for (QString suggested = path;;) {
        const QString name = ChooseCopyName ? ChooseCopyName(suggested) : QString();
        if (name.isEmpty() || recorder_->SaveCopy(name))
            return;
        suggested = name;
    }
}

void TForm4::ShowRecording()
{
    const bool recording = recorder_->Recording();
    // The buttons follow the recording: start while idle, fixes while it runs.
    Button1->setEnabled(!recording);
    Button2->setEnabled(recording);
    // The tack and the number are the recorder's; the boxes show them.
    if (Edit1->text() != recorder_->TackName())
        Edit1->setText(recorder_->TackName());
    if (Edit2->text() != recorder_->FixNumberText())
        Edit2->setText(recorder_->FixNumberText());
    if (recorder_->HasPlane()) {
        Label1->setText(QString::fromStdString(rtl::FloatToStr(recorder_->PlaneX())));
        Label2->setText(QString::fromStdString(rtl::FloatToStr(recorder_->PlaneY())));
    }
    QString text = recording ? QStringLiteral("Идёт запись") : QStringLiteral("Запись не идёт");
    text += QStringLiteral(" · галс %1 · точек пути: %2 · оперативок: %3")
                .arg(recorder_->TackName())
                .arg(recorder_->TrackPoints())
                .arg(recorder_->Fixes());
    if (recorder_->SecondsLost() > 0)
        text += QStringLiteral(" · потеряно по качеству: %1 с").arg(recorder_->SecondsLost());
    if (recorder_->DepthsSeen())
        text += QStringLiteral(" · без глубины: %1").arg(recorder_->TrackPointsWithoutDepth());
    if (const unsigned long refused = reader_.WithoutChecksum() + sounderReader_.WithoutChecksum())
        text += QStringLiteral(" · отброшено без контрольной суммы: %1").arg(refused);
    if (recorder_->QualityBelow())
        text += '\n' + recorder_->QualityRefusal() + QStringLiteral(": точки не записываются.");
    else if (!recorder_->Note().isEmpty())
        text += '\n' + recorder_->Note();
    else if (recording && recorder_->OutsideExtent())
        text += QStringLiteral("\nСудно за границей карты; точки записываются.");
    // The raw record's trouble stays in sight as long as it lasts.
    if (const QString raw = recorder_->RawRecordTrouble(); !raw.isEmpty())
        text += '\n' + raw;
    if (const auto gap = recorder_->LastGap(); gap.count() > 0)
        text += QStringLiteral("\nПерерыв связи с приёмником: %1 с, за него ничего не записано.")
                    .arg(QString::number(gap.count() / 1000.0, 'f', 1));
    RecordLabel->setText(text);
    ShowFix();
}

void TForm4::ShowFix()
{
    if (!recorder_->HasFix())
        return;
    const SurveySolutionTexts solution = recorder_->SolutionTexts();
    QualityEdit->setText(solution.quality);
    SatellitesEdit->setText(solution.satellites);
    HdopEdit->setText(solution.hdop);
    DiffAgeEdit->setText(solution.diffAge);
    // The drop is seen at once: the quality in the warning colour.
    QualityEdit->setStyleSheet(recorder_->QualityBelow()
                                   ? QStringLiteral("QLineEdit { color: white; background: #c62828; font-weight: bold; }")
                                   : QString());
    QualityEdit->setAccessibleDescription(recorder_->QualityBelow() ? QStringLiteral("ниже допустимого") : QString());
    if (recorder_->PositionTime().empty())
        return;
    QString date = recorder_->DateFromReceiver() ? QStringLiteral("дата: приёмник")
                                                 : QStringLiteral("дата: часы компьютера");
    const auto offset = recorder_->ReceiverClockOffset();
    if (recorder_->DateFromReceiver() && (offset > kDateMismatch || offset < -kDateMismatch))
        date += QStringLiteral(" %1 — на часах компьютера %2")
                    .arg(QString::fromStdString(recorder_->PositionTime().substr(0, 10)),
                         QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    DateLabel->setText(date);
}

void TForm4::ShowLines()
{
    SurveyLines* lines = recorder_->Lines();
    if (lines->Revision() == linesShown_)
        return;
    linesShown_ = lines->Revision();
    QStringList texts{lines->Lines().empty() ? QStringLiteral("нет плана") : QStringLiteral("нет")};
    for (const TMapPlanLine& line : lines->Lines()) {
        QString text = QString::fromStdString(line.name);
        if (line.Recorded() || line.Partial()) {
            const QString state = QString::fromUtf8(line.Recorded() ? kPlanStateRecorded : kPlanStatePartial);
            text += line.coverage ? QStringLiteral(" (%1, %2 %)").arg(state).arg(*line.coverage, 0, 'f', 1)
                                  : QStringLiteral(" (%1)").arg(state);
        }
        texts << text;
    }
    const QSignalBlocker quiet(LineBox);
    // The entries are made again only when they change: a line chosen with
    // the keys keeps the box as it is.
    bool same = LineBox->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = LineBox->itemText(i) == texts[i];
    if (!same) {
        LineBox->clear();
        LineBox->addItems(texts);
    }
    LineBox->setCurrentIndex(lines->ActiveIndex() + 1);
    if (view_)
        view_->Repaint();
}

void TForm4::SelectLineAt(int x, int y)
{
    TMapView* view = view_;
    if (!view || !view->GetMapHandle())
        return;
    double px = x + view->MapLeft(), py = y + view->MapTop();
    if (view->ConvertPoint(px, py, PP_PICTURE, PP_PLANE) != 0)
        return;
    // Within six pixels of the click.
    const int index = recorder_->Lines()->LineNear({px, py}, 6 * view->MetresPerPixel());
    if (index < 0) {
        recorder_->ShowNote(QStringLiteral("Здесь нет планового галса: щёлкните по галсу на карте."));
        return;
    }
    recorder_->ActivateLine(index);
}

QColor ActiveLineColour(bool night)
{
    return night ? QColor(235, 110, 235, 230) : QColor(200, 0, 200, 220);
}

void TForm4::DrawActiveLine(QPainter* painter)
{
    TMapView* view = view_;
    if (!view || !recorder_->Lines()->Active())
        return;
    const TLineRun run = recorder_->Lines()->Run();
    double x1 = run.start.x, y1 = run.start.y, x2 = run.end.x, y2 = run.end.y;
    if (view->ConvertPoint(x1, y1, PP_PLANE, PP_PICTURE) != 0 || view->ConvertPoint(x2, y2, PP_PLANE, PP_PICTURE) != 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Thin and see-through, so that the track run along it stays in sight,
    // in magenta as charts draw a track to follow, not in the vessel's
    // orange; a faint band under it finds it on a busy map.
    const QColor colour = ActiveLineColour(view->NightMode());
    QColor band = colour;
    band.setAlpha(50);
    const QPointF a(x1, y1), b(x2, y2);
    painter->setPen(QPen(band, 8, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(a, b);
    painter->setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(a, b);
    // An arrow at the end: the way the line is run.
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length > 1) {
        const QPointF u = d / length, n(-u.y(), u.x());
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(QPolygonF({b + u * 6, b - u * 14 + n * 8, b - u * 14 - n * 8}));
    }
    painter->restore();
}
