// The survey control form: receiver link (port choice, modem probe, GPS
// indicator, silence watchdog, GGA reading) and the face of the survey
// recording: the recording itself (a track point a second and the
// operator's fixes onto the map open in the main window) is the form's
// SurveyRecorder; the form hands it the positions and the operator's boxes
// and keys, and shows its state.
#pragma once

#include "AfComPortIntf.h"
#include "geodesy.h"
#include "ggareader.h"
#include "portlink.h"
#include "recorder.h"

#include <QAction>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QTimer;
class TMapClassEdit;
class TMapObj;
class TMapPoint;
class TMapView;
class ViewMapWriter;

// The colour of the active planned line over the map, by day or night:
// not the vessel's.
QColor ActiveLineColour(bool night);

class TForm4 : public QWidget {
public:
    // The form owns the ports it is given: the receiver's and the one an
    // echo sounder of its own may be on (without it, depths come only on the
    // receiver's port).
    explicit TForm4(std::unique_ptr<IAfComPort> port, QWidget* parent = nullptr,
                    std::unique_ptr<IAfComPort> sounderPort = nullptr);
    ~TForm4() override;

    // The main window's components the survey writes through (the code
    // boxes choose from the view's classifier, as SetMapView). Until they are
    // given, recording refuses as without a map. The keys (F5, F6, F8) also
    // work while the view's window is active.
    void SetMapComponents(TMapView* view, TMapPoint* point, TMapObj* object);

    // Components, named as on the form.
    TMapClassEdit* MapClassEdit1;  // code of track points
    TMapClassEdit* MapClassEdit2;  // code of fix points
    TMapClassEdit* MapClassEdit3;  // code of labels
    TMapClassEdit* MapClassEdit4;  // code of the lines between fixes
    QPushButton* Button1;      // "Начать"
    QPushButton* Button2;      // "Оперативка"
    QPushButton* Button3;      // "Закончить"
    QRadioButton* RadioButton1 = nullptr;  // GPS indicator, set by the program only
    QComboBox* ComboBox1;        // port choice
    QLineEdit* Edit1;            // tack name
    QLineEdit* Edit2;            // number of the next fix
    QLabel* Label1;
    QLabel* Label2;
    QLabel* StatusLabel;         // what the receiver last said
    QLabel* RecordLabel;         // the recording: tack, counts, what is missing
    // The receiver's solution, read-only boxes named by their labels
    // («Качество», «Спутники», «HDOP», «Возраст поправок»); the quality box
    // turns to the warning colour below «Не ниже».
    QLineEdit* QualityEdit;
    QLineEdit* SatellitesEdit;
    QLineEdit* HdopEdit;
    QLineEdit* DiffAgeEdit;
    QLabel* DateLabel;           // «дата: приёмник» / «дата: часы компьютера»
    // The echo sounder: «Эхолот» (kNoSounder, kSounderOnReceiver, COM1…COM4),
    // «Скорость эхолота» of its own port and «Осадка датчика, м» (both kept
    // between runs), the last depth below the surface with its age in large
    // type, and what the sounder's port said.
    QComboBox* ComboBox2;
    QComboBox* SounderSpeedBox;
    QLineEdit* Edit3;
    QLabel* DepthLabel;
    QLabel* SounderLabel;
    IAfComPort* AfComPort2;      // the sounder's own port (null without one)
    QComboBox* LowestQualityBox; // «Не ниже», kept between runs
    QComboBox* SpeedBox;         // «Скорость» of the port (kReceiverSpeeds), kept between runs
    QComboBox* LineBox;          // «Галс»: the plan's lines, the active one chosen
    QPushButton* NextLineButton; // «Следующий галс» (F7)
    QLineEdit* ToleranceEdit;    // «Допуск, м»
    QLineEdit* EnoughEdit;       // «Пройден от покрытия, %»
    QCheckBox* AutoEndsCheck;    // «Начинать и заканчивать у концов галса»
    QCheckBox* WithoutChecksumCheck;  // «Принимать предложения без контрольной суммы»
    // «Выбрать галс»: while checked, a click on the map makes the planned
    // line under it active (the main window lists it among its modes).
    QAction* SelectLine;
    IAfComPort* AfComPort1;      // the receiver's port (its link's)
    QTimer* Timer1;              // probe wait and silence watchdog (the link's)
    QTimer* Timer2;              // track tick (the recorder's)
    // "Следовать за судном": while recording, the view scrolls to keep the
    // newest track point in sight. On by default; the main window lists it
    // among its modes.
    QAction* FollowVessel;
    // F5 «Начать», F6 «Оперативка», F8 «Закончить»: in the form's window and
    // in the view's. A key brings the form into sight first (it may sit in
    // a closed panel).
    QList<QAction*> Keys;
    // Asks the name of the file a map whose own file went away is saved to
    // (a save dialog; tests put their own answer here). An empty name: not
    // saved.
    std::function<QString(const QString& suggested)> ChooseCopyName;

    // A click on the map in the mode «Выбрать галс», in viewport pixels.
    void SelectLineAt(int x, int y);

    // The code boxes choose from the classifier of the map open in `view`
    // (the main window's), its own map (site 0).
    void SetMapView(TMapView* view);

    // Handlers.
    void ComboBox1Change();
    void ConnectReceiver();
    void ReceiverData(const std::string& bytes, SurveyRecorder::Clock::time_point at);
    // Both readers take sentences without a checksum or not, as ticked.
    void TakeChecksumChoice();
    // The receiver went away (unplugged): told in the status label, the last
    // position stays; with `reconnecting` the port opens it again every
    // second until it is back.
    void ReceiverLost(bool reconnecting);
    void ReceiverBack();
    // More than two seconds without a byte.
    void ReceiverSilent();
    void SounderData(const std::string& bytes, SurveyRecorder::Clock::time_point at);
    // The port's box: the same port chosen again from its list reopens it.
    void ComboBox1Activated();
    void SpeedBoxChange();
    void SounderSpeedBoxChange();
    void LowestQualityBoxChange();
    void Timer1Timer();
    void FormDestroy();
    // The sounder's port chosen; the draft typed (a value out of range is
    // refused saying so, the draft in use stays); the depth shown.
    void ComboBox2Change();
    void Edit3Exit();
    void ShowDepth();

    // Recording.
    void Button1Click();  // start: refused without a map or a port
    void Timer2Timer();   // a track point, when a new position came
    void Button2Click();  // a fix, all or nothing
    void Button3Click();  // finish the tack: stop, next tack name
    void Edit1Change();   // a new tack: number 1, no line to the last fix

    // The recording, and its state as tests and the benchmark read it.
    SurveyRecorder* Recorder() const { return recorder_; }
    bool Recording() const { return recorder_->Recording(); }
    double PrevFixX() const { return recorder_->PrevFixX(); }
    double PrevFixY() const { return recorder_->PrevFixY(); }
    bool PreviousFixInTack() const { return recorder_->PreviousFixInTack(); }
    int TrackPoints() const { return recorder_->TrackPoints(); }
    int Fixes() const { return recorder_->Fixes(); }
    const std::string& PositionTime() const { return recorder_->PositionTime(); }
    bool NewPosition() const { return recorder_->NewPosition(); }
    bool PositionFresh() const { return recorder_->PositionFresh(); }
    static constexpr int kFreshPositionMs = SurveyRecorder::kFreshPositionMs;

    // Unit state.
    const QString& PortName() const { return portName_; }
    TPortLink* ReceiverLink() const { return receiver_; }
    TPortLink* SounderLink() const { return sounder_; }
    // The sounder's choices besides the ports.
    static inline const char* const kNoSounder = "нет";
    static inline const char* const kSounderOnReceiver = "порт приёмника";
    // A depth older than this is not shown.
    static constexpr int kDepthCurrentMs = 2000;
    const std::string& SentenceBuffer() const { return reader_.SentenceBuffer(); }
    const std::string& LatitudeText() const { return reader_.LatitudeText(); }
    const std::string& LongitudeText() const { return reader_.LongitudeText(); }
    bool Receiving() const { return receiver_->Receiving(); }
    bool ReceiverFound() const { return receiver_->Receiving(); }
    int SilentTicks() const { return receiver_->SilentTicks(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void BuildLayout();
    void AddKeys();
    void ComeIntoSight();
    void ShowReport(const TGgaReport& report, SurveyRecorder::Clock::time_point at);
    // The receiver's state as the recorder and the GPS indicator need it.
    void ReceiverStateChanged();
    // The GPS indicator: lit while the port is open and whole sentences
    // arrive (the first one after the port opens lights it), out when the
    // receiver falls silent or goes away.
    void ShowReceiverTalking(bool talking);
    // The indicator's caption in the form's text colour, not the disabled
    // grey (it is disabled only so that no click sets it), by day and at night.
    void KeepIndicatorCaptionReadable();
    // The watchdog's second for the indicator: three without a whole
    // sentence put it out.
    void SentenceWatchTick();
    // Shows the recorder's state: buttons, boxes, X and Y, the recording line.
    void ShowRecording();
    // The map's file went away: offers to save the open map under a new name.
    void OfferCopyOfVanishedMap(const QString& what);

    // The receiver's solution and the date source, from the recorder.
    void ShowFix();
    // The rate a speed box (kReceiverSpeeds) has chosen.
    static TAfBaudrate RateChosenIn(const QComboBox* speedBox);
    // The plan's lines in the box, the active one chosen.
    void ShowLines();
    // The active line drawn over the map (picture pixels).
    void DrawActiveLine(QPainter* painter);
    unsigned linesShown_ = ~0u;

    SurveyRecorder* recorder_;
    QPointer<TMapView> view_;  // the main window's, where the active line is drawn
    ViewMapWriter* writer_ = nullptr;  // the survey writes through the view
    TPortLink* receiver_;
    TPortLink* sounder_ = nullptr;
    QString portName_;
    TGgaReader reader_;
    // Watchdog ticks since the last whole sentence, and the reader's count
    // of sentences at the last look: bytes that never make a sentence (a
    // wrong speed, line noise) do not keep the indicator lit.
    int ticksWithoutSentence_ = 0;
    unsigned long sentencesSeen_ = 0;
    TGgaReader sounderReader_;
    unsigned long refusedShown_ = 0;  // sentences without a checksum, as last shown
    // Bytes since the last whole sentence, on each port: some for three
    // seconds and no sentence, the port's speed is likely wrong.
    size_t bytesWithoutSentence_ = 0;
    size_t sounderBytesWithoutSentence_ = 0;
    int sounderTicksWithoutSentence_ = 0;
    static QString NotNmeaText(const QString& port);
    QTimer* depthTimer_;
    // Depth sentences on the receiver's port are taken («порт приёмника»).
    bool DepthsOnReceiverPort() const;
    // How a port's Connect ended, said in its status label (a port that does
    // not open also in a box); true when the device is being read.
    bool ShowConnected(TPortLink* link, TPortLink::Outcome outcome, QLabel* status);
    // The sounder's port is the receiver's: it goes back to «порт приёмника».
    void GiveSounderPortToReceiver(const QString& why);
};
