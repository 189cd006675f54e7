// The survey recording, without widgets: the tack and its fix numbering, a
// track point each tick, the operator's fixes, the depths that go with
// them and the soundings drawn from them, the raw record of everything the
// ports received, the checks made before anything is written, and the
// writes through a map writer (SurveyMapWriter: the map's handle and one
// object written; the program's writes through the main window's view).
// It listens to the writer, so a switch of the map stops it in one place.
// The survey form shows its state and forwards the operator's boxes and
// keys; what the user must read comes out of Said and MapFileGone.
#pragma once

#include "depth.h"
#include "geodesy.h"
#include "ggareader.h"
#include "lineguide.h"
#include "mapwriter.h"
#include "pairing.h"
#include "rawrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTimer;
class SurveyLines;
namespace mapmessages {
class Capture;
}

// The position last received, as the survey shows it whether or not it
// records: the receiver's sentence, its WGS-84 degrees (negative south and
// west) and the plane position in the open map's zone (the position's own
// without a map or on a map of none), with the SK-42 degrees it was
// projected from. Outside the map zone's reach, x and y are those of the
// position's own zone and inMapZone is false: nothing is recorded there.
struct SurveyPosition {
    TGgaReport report;
    std::string utcTime;  // "YYYY-MM-DDTHH:MM:SS.ssZ", "" when the time is unknown
    double latitude = 0, longitude = 0;        // WGS-84 degrees
    double sk42Latitude = 0, sk42Longitude = 0;  // SK-42 degrees
    double x = 0, y = 0;                        // plane metres (Y with the zone in front)
    int zone = 0;
    bool inMapZone = true;
};

// The receiver's solution as the survey shows it, "—" for what it did not
// send: quality in words, satellites, HDOP, age of corrections («… с»).
struct SurveySolutionTexts {
    QString quality, satellites, hdop, diffAge;
};

class SurveyRecorder : public QObject {
    Q_OBJECT
public:
    // The four kinds a survey writes, each with its code box.
    enum class Code { Track, FixPoint, Label, Line };
    // A fix needs a position at most this old.
    static constexpr int kFreshPositionMs = 2500;
    // Attributes of the classifier: fix number, tack name, UTC time.
    static constexpr int kFixNumberSemantic = 100;
    static constexpr int kTackSemantic = 101;
    static constexpr int kTimeSemantic = 102;
    // The receiver's solution at a record: GGA quality code, satellites in
    // use, HDOP as received.
    static constexpr int kQualitySemantic = 103;
    static constexpr int kSatellitesSemantic = 104;
    static constexpr int kHdopSemantic = 105;
    // «Не ниже»: the lowest quality the survey accepts, as a rank of
    // FixQualityRank with its name on the form. The first, any fix, is the
    // default.
    struct QualityFloor {
        int rank;
        const char* name;  // UTF-8
    };
    static constexpr QualityFloor kQualityFloors[] = {
        {1, "любое решение"}, {2, "GPS"}, {3, "DGPS"}, {4, "RTK плав."}, {5, "RTK фикс."}};
    // The depth below the surface, the draft that went into it, and a
    // sounding's reference level (soundings of a survey are below the
    // water surface of the moment, not reduced to a chart datum).
    static constexpr int kDepthSemantic = 4;
    static constexpr int kDraftSemantic = 108;
    static constexpr int kDepthDatumSemantic = 8;
    static inline const char* const kSurfaceDatum = "мгновенный уровень";
    // The kind soundings are written as: «Отметка глубины».
    static constexpr int kSoundingCode = 22100000;
    // A depth goes with a position only when it came at most this long
    // before it.
    static constexpr int kDepthPairingMs = int(TDepthPairing::kFreshMs);
    // A position is recorded as a track point when its receiver time lies at
    // least this far after the last one's: a point a second, every second
    // of a receiver's, whatever the timer's phase.
    static constexpr int kTrackPointEveryMs = 950;
    // Positions waiting for the tick; more means the tick has not run for
    // minutes, and the oldest are said to be lost.
    static constexpr size_t kMaxWaiting = 600;
    // The time of everything a port delivers: the computer's clock when the
    // bytes came, as the raw record tags them.
    using Clock = TRawClock;

    explicit SurveyRecorder(QObject* parent = nullptr);
    ~SurveyRecorder() override;

    // The map the survey writes on (the program's: ViewMapWriter). Until one
    // is given, recording refuses as without a map. The writer outlives the
    // recorder or is taken back first (nullptr).
    void SetMapWriter(SurveyMapWriter* writer);
    SurveyMapWriter* MapWriter() const { return map_; }

    // ---- the receiver side
    // A GGA report of the reader and when its sentence came. A position (kind
    // Position) is placed in the open map's zone, paired with the depths
    // around it and, while recording, waits for the tick; the view shows the
    // vessel there, recording or not, its bow along the motion last given
    // (SetGroundMotion). The fix quality of a position and of a sentence
    // without one (NoFix) is kept, judged against «Не ниже» and shown. Its
    // UTC date is the receiver's (RMC, ZDA), else the one that puts its time
    // of day nearest `at`.
    void PositionReceived(const TGgaReport& report, Clock::time_point at = Clock::now());
    // A depth sentence read, on the receiver's port or the sounder's, and
    // when it came: its reading, or none when the sounder sent no depth (the
    // bottom lost): the positions after it go without one.
    void DepthReceived(const std::optional<TDepthReading>& reading, Clock::time_point at = Clock::now());
    // Bytes received on a port ("COM1") at `at`, for the raw record beside
    // the map; `closed`: the port closed, a line it left unfinished goes in.
    void RawReceived(std::string_view port, std::string_view bytes, TRawClock::time_point at = TRawClock::now());
    void RawPortClosed(std::string_view port, TRawClock::time_point at = TRawClock::now());
    // Whether the port delivers (a receiver answered) and whether the
    // receiver went away (unplugged).
    void SetReceiverState(bool receiving, bool lost);
    // Another receiver (another port): what the last one gave is forgotten.
    void ForgetReceiver();
    // How long since the receiver's last GGA sentence came; nothing before
    // the first.
    std::optional<std::chrono::milliseconds> ReceiverSilence() const;
    // The receiver's speed and course over ground as the reader holds them;
    // given before each position.
    void SetGroundMotion(const TGroundMotion& motion);

    // ---- planned lines
    // The plan of the open map, the active line and the helmsman's reading.
    SurveyLines* Lines() const { return lines_; }
    // Makes a line of the plan active (-1: none); the tack takes its name.
    void ActivateLine(int index);
    // The next line of the plan (a recording on the line before is finished
    // first, as «Закончить» does); false after the last.
    bool NextLine();
    // Starts recording where the vessel crosses the active line's start
    // heading along it and finishes where it crosses the end, with a fix at
    // both ends. Off at start.
    void SetAutoEnds(bool on)
    {
        autoEnds_ = on;
        emit Changed();
    }
    bool AutoEnds() const { return autoEnds_; }
    // Waiting for the active line's start: «Начать» then starts nothing.
    bool WaitingForLineStart() const;

    // ---- what the operator sets
    void SetCodeText(Code which, const QString& text);
    const QString& CodeText(Code which) const;
    static QString CodeCaption(Code which);  // the caption of its box
    // A new tack name starts the tack: number "1", no line to the last fix.
    // The same name again changes nothing.
    void SetTackName(const QString& name);
    void SetFixNumberText(const QString& text);
    // The transducer's draft (metres, kMinDraft to kMaxDraft), added to
    // depths measured below the transducer.
    void SetDraft(double metres);
    double Draft() const { return pairing_.Draft(); }
    const QString& TackName() const { return tackName_; }
    const QString& FixNumberText() const { return fixNumber_; }
    // While recording, the view scrolls to keep the newest track point in
    // sight.
    void SetFollowVessel(bool on) { follow_ = on; }
    // «Не ниже»: a rank of kQualityFloors. Below it no track point is
    // written and fixes are refused.
    void SetLowestQuality(int rank);
    int LowestQuality() const { return lowestRank_; }
    // A line for the recording's state that is not the recorder's own (the
    // form's "choose a port").
    void ShowNote(const QString& note);

    // ---- the operator's commands. Refusals made before anything is
    // written throw rtl::Exception with their words (the caller's error
    // report shows them); failures of the map stop the recording and are
    // said through Said.
    // Refused without a map or with a code the map lacks; while waiting for
    // the active line's start, says so and leaves the start to the line.
    void Start();
    void Tick();        // a track point for each new position that came
    void Fix();         // a fix, all or nothing
    // Stops and names the next tack: "г-" and a number after every tack's of
    // the map, so no two share a name.
    void FinishTack();
    // The survey's own tack names begin so.
    static inline const char* const kTackPrefix = "г-";
    // Writes what the open map holds to the new file `name` and opens that
    // file in the view instead (after MapFileGone). False when not written,
    // having said why.
    bool SaveCopy(const QString& name);

    // ---- state
    bool Recording() const;
    QTimer* TickTimer() const { return tick_; }
    double PrevFixX() const { return prevFixX_; }
    double PrevFixY() const { return prevFixY_; }
    bool PreviousFixInTack() const { return previousFixInTack_; }
    int TrackPoints() const { return trackPoints_; }
    int Fixes() const { return fixes_; }
    int Soundings() const { return soundings_; }
    // Track points written without a depth since the start (none came
    // within kDepthPairingMs before their position).
    int TrackPointsWithoutDepth() const { return withoutDepth_; }
    // Whether any depth came since the program started.
    bool DepthsSeen() const { return lastDepthAt_.has_value(); }
    // The last depth below the surface, with the draft as it is now, and
    // when the last depth sentence came; empty before the first, and after a
    // sentence without a depth.
    std::optional<TSurfaceDepth> LastDepth() const;
    std::optional<Clock::time_point> LastDepthAt() const { return lastDepthAt_; }
    // The raw record being written ("" none yet) and why it stopped ("" it
    // did not).
    QString RawRecordPath() const;
    const QString& RawRecordFailure() const { return rawFailure_; }
    // While the raw record is behind or stopped, or has lost lines, what
    // the user must know of it ("" while it keeps everything).
    QString RawRecordTrouble() const;
    // Waits until the raw record holds everything received so far.
    bool FlushRawRecord();
    // The UTC time of the position last received ("" before the first).
    const std::string& PositionTime() const { return positionTime_; }
    // The last GGA report with a quality (Position or NoFix), and whether
    // one came.
    const TGgaReport& LastFix() const { return lastFix_; }
    bool HasFix() const { return hasFix_; }
    // The last report's quality is below «Не ниже».
    bool QualityBelow() const;
    // "Качество решения «DGPS» ниже «RTK фикс.»", the reason of a refusal.
    QString QualityRefusal() const;
    // The last report's solution in words ("—" each before the first).
    SurveySolutionTexts SolutionTexts() const;
    // Seconds of recording without a track point because the quality was
    // below «Не ниже» (since the start), and drops counted so.
    int SecondsLost() const { return secondsLost_; }
    int QualityDrops() const { return qualityDrops_; }
    // Where the date of the last position came from: the receiver (RMC,
    // ZDA) or, when it sends neither, the computer's clock.
    bool DateFromReceiver() const { return dateFromReceiver_; }
    // How far the receiver's date of the last position lies from the
    // computer's clock, when the receiver gave the date.
    std::chrono::milliseconds ReceiverClockOffset() const { return clockOffset_; }
    // The last time the receiver went away and came back: how long no
    // position came (0 before any such gap).
    std::chrono::milliseconds LastGap() const { return lastGap_; }
    // A position waits for the tick to be recorded.
    bool NewPosition() const { return !waiting_.empty(); }
    // A position came within the last kFreshPositionMs (by when it came, not
    // when it was read).
    bool PositionFresh() const;
    // The position last received (after the first, HasPosition).
    bool HasPosition() const { return hasPosition_; }
    const SurveyPosition& LastPosition() const { return lastPosition_; }
    // The plane position last written (after the first, HasPlane).
    bool HasPlane() const { return hasPlane_; }
    double PlaneX() const { return planeX_; }
    double PlaneY() const { return planeY_; }
    // The zone positions are recorded in: the open map's, 0 for a map of no
    // zone (each position in its own) or none.
    int MapZone() const { return mapZone_; }
    // The newest point lies off the map's extent (it is still recorded).
    bool OutsideExtent() const { return outsideExtent_; }
    // What the last event left to say about the recording ("" nothing); on
    // a map that cannot be written, that it cannot, whenever nothing else is.
    QString Note() const;

signals:
    // Anything the form shows changed.
    void Changed();
    // While recording, the quality fell below «Не ниже» (once per drop).
    void QualityDropped();
    // A position came (LastPosition).
    void PositionChanged();
    // A message for the user (the form shows it in a box).
    void Said(const QString& message);
    // For the survey's history (profile and quality over time): a depth
    // sentence came, with the depth below the surface it gives with the
    // draft in use (none: the bottom lost); a GGA with a quality came; a fix
    // was recorded.
    void DepthTaken(Clock::time_point at, std::optional<double> depth);
    void SolutionTaken(Clock::time_point at, int quality, int satellites, double hdop);
    void FixRecorded(Clock::time_point at, const QString& number);
    // A write failed because the map's file was deleted or renamed: the
    // recording stopped; everything recorded is still in the open map, and
    // SaveCopy can write it to a new file. `what` says what was not written.
    void MapFileGone(const QString& what);

private:
    // A position received, with all the recording takes from it.
    struct Received {
        SurveyPosition shown;
        Clock::time_point at;
        std::optional<TUtcInstant> utc;
        bool trackPoint = false;  // a new receiver time: due a track point
        TDepthPairing::AtPosition depths;
    };

    bool HasMap() const;
    // The open map was opened for writing (not a file or folder only read).
    bool MapWritable() const;
    // Why nothing can be recorded on a map that cannot be written.
    QString ReadOnlyText() const;
    int CodeOf(Code which) const;
    // Refuses a code the open map's classifier has no kind of with that
    // localization, naming its box.
    void CheckKind(Code which, int code, int local) const;
    // The open map's zone, taken when a map opens.
    void TakeMapZone();
    void StartRecording();
    void ResetTackCounts();
    // Keeps the highest number of the survey's own tack names seen.
    void NoteTackName(const QString& name);
    QString NextTackName() const;
    // Places a WGS-84 position in the map's zone (its own without one).
    SurveyPosition Place(const TGgaReport& report, const std::string& utcTime) const;
    // Writes one position the tick took: its track point and the soundings
    // placed up to it.
    void Record(const Received& position);
    // The objects of one record, all or nothing: false when any was not
    // stored (then none is).
    bool WriteRecord(const std::vector<SurveyObject>& objects);
    void Stop(const QString& why);
    void StopForFailedWrite(const mapmessages::Capture& said, const QString& what);
    // The view's map is switched or closed.
    void MapSwitched();
    // A map was opened: the tack and fix number go on from the last fix the
    // survey recorded on it (its tack, the next number, the line from it).
    void ContinueFromMap();
    void Update(const QString& note = QString());
    // The active line's end crossed at the position just received.
    void LineEndCrossed(TLineEnds::Event event);
    void NoteExtent(double x, double y);
    // Shows the vessel at the position just received.
    void ShowPosition();
    // The solution's attributes of a record at the position last received.
    std::vector<std::pair<int, QString>> FixSemantics(const TGgaReport& fix) const;
    void TakeQuality(const TGgaReport& report, Clock::time_point at);
    // The vessel measured against the active line at a position.
    void SteerBy(const Received& position);
    // The depth and draft semantics of a point (none without a depth).
    static void AddDepth(SurveyObject& point, const std::optional<TSurfaceDepth>& depth);
    // A sounding: the depth at a place and the receiver's time there.
    SurveyObject Sounding(double x, double y, const TSurfaceDepth& depth, const std::string& utcTime) const;
    void RawRecordFailed(const QString& why);
    void RawRecordResumed(const QString& what);

    HMAP Map() const { return map_ ? map_->Map() : 0; }

    SurveyMapWriter* map_ = nullptr;
    QTimer* tick_;
    bool follow_ = true;
    SurveyLines* lines_;
    bool autoEnds_ = false;
    unsigned long motionUpdates_ = 0;
    TGroundMotion motion_;  // the receiver's, as last given

    QString codes_[4];
    QString tackName_ = QStringLiteral("г-1");
    QString fixNumber_ = QStringLiteral("1");
    double prevFixX_ = 0;
    double prevFixY_ = 0;
    bool previousFixInTack_ = false;
    int trackPoints_ = 0;
    int fixes_ = 0;
    QString note_;

    // Positions received and waiting for the tick, and the last one.
    std::vector<Received> waiting_;
    std::optional<Received> last_;
    // The receiver time of the last position due a track point.
    std::optional<TUtcInstant> lastTrackTime_;
    bool lastTrackDated_ = false;  // that time's date is the receiver's
    std::string positionTime_;
    double positionSeconds_ = 0;  // the receiver's time of day
    bool receiving_ = false;
    bool receiverLost_ = false;
    int mapZone_ = 0;
    bool outsideZoneSaid_ = false;  // in this run
    bool timeBackSaid_ = false;     // in this run
    std::optional<Clock::time_point> lastReportAt_;
    int usedTackNumber_ = 0;        // the highest N of the map's "г-N" tacks
    double planeX_ = 0, planeY_ = 0;
    bool hasPlane_ = false;
    bool hasPosition_ = false;
    SurveyPosition lastPosition_;
    bool outsideExtent_ = false;

    // The solution: the last report with a quality, and «Не ниже».
    TGgaReport lastFix_;
    bool hasFix_ = false;
    int lowestRank_ = kQualityFloors[0].rank;
    bool dropped_ = false;
    int secondsLost_ = 0;
    int qualityDrops_ = 0;
    bool dateFromReceiver_ = false;
    std::chrono::milliseconds clockOffset_{0};
    // The receiver's gap: since it went away, until a position came again.
    QElapsedTimer lostClock_;
    std::chrono::milliseconds lastGap_{0};
    // Depths: the pairing with the positions, and the last depth sentence.
    TDepthPairing pairing_;
    std::optional<TDepthReading> lastDepth_;
    std::optional<Clock::time_point> lastDepthAt_;
    int withoutDepth_ = 0;
    int soundings_ = 0;
    bool soundingKind_ = false;  // the map's classifier has it
    TSoundingSpacing spacing_{0};

    std::unique_ptr<TRawRecord> raw_;
    QString rawFailure_;
};
