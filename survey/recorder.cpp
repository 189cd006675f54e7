#include "recorder.h"

#include "cp1251.h"
#include "gausszone.h"
#include "errorreport.h"
#include "mapmessages.h"
#include "maptype.h"
#include "rtl.h"
#include "surveylines.h"
#include "utctime.h"
#include "zuvedoza.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Below this speed (knots) a receiver's course over ground wanders.
constexpr double kMinSpeedForCourse = 0.5;

// The objects of one record go into the map together or not at all: one
// batch of the map's own site, made durable at once by Commit, dropped whole
// when anything fails (also by the destructor).
class RecordBatch {
public:
    explicit RecordBatch(HMAP map) : map_(map), site_(mapGetSiteIdent(map, 0))
    {
        open_ = mapBeginSiteBatch(map_, site_) != 0;
    }
    ~RecordBatch() { Rollback(); }
    RecordBatch(const RecordBatch&) = delete;
    RecordBatch& operator=(const RecordBatch&) = delete;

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

// A text the library will store: refused up front when code page 1251
// cannot hold it, so that no object of a fix is written before the refusal.
void CheckStorable(const QString& text, const QString& name)
{
    if (!cp1251::TryFromUtf8(text.toStdString()))
        throw rtl::Exception((name + QStringLiteral(": «") + text +
                              QStringLiteral("» содержит знаки, которых нет в кодировке карты")).toStdString());
}

}  // namespace

SurveyRecorder::SurveyRecorder(QObject* parent)
    : QObject(parent), tick_(new QTimer(this)), lines_(new SurveyLines(this))
{
    codes_[int(Code::Track)] = QStringLiteral("12120000");
    codes_[int(Code::FixPoint)] = QStringLiteral("11200000");
    codes_[int(Code::Label)] = QStringLiteral("93150000");
    codes_[int(Code::Line)] = QStringLiteral("13210000");
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, rtl::Guarded([this] { Tick(); }));
}

SurveyRecorder::~SurveyRecorder()
{
    raw_.reset();  // its thread may still tell of a failure: before anything else goes
}

void SurveyRecorder::SetMapWriter(SurveyMapWriter* writer)
{
    if (map_)
        disconnect(map_, nullptr, this, nullptr);
    map_ = writer;
    if (writer) {
        connect(writer, &SurveyMapWriter::Closing, this, rtl::Guarded([this] { MapSwitched(); }));
        // The plan and the zone are the open map's; the form says at once
        // whether it can be written.
        connect(writer, &SurveyMapWriter::Changed, this, rtl::Guarded([this] {
                    lines_->Load(Map());
                    TakeMapZone();
                    emit Changed();
                }));
        // The survey goes on from the last fix of a map opened.
        connect(writer, &SurveyMapWriter::Opened, this, rtl::Guarded([this] { ContinueFromMap(); }));
        if (Map())
            ContinueFromMap();
    }
    lines_->Load(Map());
    TakeMapZone();
}

void SurveyRecorder::TakeMapZone()
{
    const HMAP map = Map();
    mapZone_ = map ? GaussKrugerZone(map) : 0;
}

QString SurveyRecorder::CodeCaption(Code which)
{
    switch (which) {
    case Code::Track: return QStringLiteral("Код точек пути");
    case Code::FixPoint: return QStringLiteral("Код точек оперативки");
    case Code::Label: return QStringLiteral("Код подписей");
    case Code::Line: return QStringLiteral("Код линии");
    }
    return {};
}

void SurveyRecorder::SetCodeText(Code which, const QString& text) { codes_[int(which)] = text; }

const QString& SurveyRecorder::CodeText(Code which) const { return codes_[int(which)]; }

void SurveyRecorder::SetTackName(const QString& name)
{
    if (name == tackName_)
        return;
    tackName_ = name;
    fixNumber_ = QStringLiteral("1");
    previousFixInTack_ = false;
    ResetTackCounts();
    Update();
}

void SurveyRecorder::ResetTackCounts()
{
    // The counts are the tack's: a new one starts with none.
    trackPoints_ = 0;
    fixes_ = 0;
    withoutDepth_ = 0;
    soundings_ = 0;
    secondsLost_ = 0;
    qualityDrops_ = 0;
}

void SurveyRecorder::SetFixNumberText(const QString& text)
{
    if (text == fixNumber_)
        return;
    fixNumber_ = text;
    emit Changed();
}

void SurveyRecorder::ShowNote(const QString& note) { Update(note); }

void SurveyRecorder::SetDraft(double metres)
{
    if (!(metres >= kMinDraft && metres <= kMaxDraft) || metres == pairing_.Draft())
        return;
    pairing_.SetDraft(metres);
    emit Changed();
}

// ---------------------------------------------------------------- receiver

void SurveyRecorder::PositionReceived(const TGgaReport& report, Clock::time_point at)
{
    if (report.kind != TGgaReport::Kind::Position && report.kind != TGgaReport::Kind::NoFix)
        return;
    lastReportAt_ = at;
    if (report.kind == TGgaReport::Kind::Position) {
        Received position;
        position.at = at;
        position.utc = ReportInstant(report, at);
        const std::string utcTime = position.utc ? FormatUtc(*position.utc) : std::string();
        position.shown = Place(report, utcTime);
        positionTime_ = utcTime;
        dateFromReceiver_ = report.receiverTime.has_value();
        if (dateFromReceiver_)
            clockOffset_ = *report.receiverTime - std::chrono::floor<std::chrono::milliseconds>(Clock::now());
        if (lostClock_.isValid()) {
            // Back after a gap: positions from now on are fresh ones.
            lastGap_ = std::chrono::milliseconds(lostClock_.elapsed());
            lostClock_.invalidate();
        }
        // The depths go with the position by when each came, whatever the
        // recording does with it; the rebuild from the raw record pairs
        // them the same way.
        const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
        position.depths = pairing_.Position({ms, position.shown.x, position.shown.y, position.utc});
        // A receiver clock set back is recorded as it says, and said once.
        // (Only between times dated alike: a date taken from the computer's
        // clock and then from the receiver may differ by a day.)
        const bool dated = report.receiverTime.has_value();
        if (position.utc && lastTrackTime_ && dated == lastTrackDated_ &&
            *position.utc + std::chrono::seconds(1) < *lastTrackTime_ && Recording() && !timeBackSaid_) {
            timeBackSaid_ = true;
            emit Said(QStringLiteral("Время приёмника пошло назад: %1 после %2. Точки записываются с временем "
                                     "приёмника.")
                          .arg(QString::fromStdString(FormatUtc(*position.utc).substr(11, 8)),
                               QString::fromStdString(FormatUtc(*lastTrackTime_).substr(11, 8))));
        }
        // A track point for every new receiver time, at most one a second.
        position.trackPoint = !lastTrackTime_ || !position.utc ||
                              *position.utc - *lastTrackTime_ >= std::chrono::milliseconds(kTrackPointEveryMs) ||
                              *position.utc < *lastTrackTime_;
        if (position.trackPoint && position.utc) {
            lastTrackTime_ = position.utc;
            lastTrackDated_ = dated;
        }
        lastPosition_ = position.shown;
        hasPosition_ = true;
        if (Recording()) {
            if (waiting_.size() >= kMaxWaiting) {
                waiting_.erase(waiting_.begin());
                Update(QStringLiteral("Запись не успевает: старейшая из ждущих позиций не записана."));
            }
            waiting_.push_back(position);
        }
        last_ = std::move(position);
        ShowPosition();
    }
    TakeQuality(report, at);
    if (report.kind == TGgaReport::Kind::Position)
        SteerBy(*last_);
}

SurveyPosition SurveyRecorder::Place(const TGgaReport& report, const std::string& utcTime) const
{
    SurveyPosition p{report, utcTime, report.latitude, report.longitude};
    // On a map, every position goes into the map's own zone, within the
    // strip that zone's plane carries; one beyond it is shown in its own
    // zone but never recorded in another zone's coordinates.
    std::optional<TGaussPosition> plane = Wgs84ToGaussKruger(report.latitude, report.longitude, mapZone_);
    p.inMapZone = plane.has_value();
    if (!plane)
        plane = Wgs84ToGaussKruger(report.latitude, report.longitude);
    if (plane) {
        p.sk42Latitude = plane->sk42Latitude;
        p.sk42Longitude = plane->sk42Longitude;
        p.x = plane->x;
        p.y = plane->y;
        p.zone = plane->zone;
    }
    return p;
}

void SurveyRecorder::SteerBy(const Received& position)
{
    const auto ofDay = TimeOfDay(position.shown.report.time);
    positionSeconds_ = ofDay ? std::chrono::duration<double>(*ofDay).count() : positionSeconds_ + 1;
    // The vessel against the active line, on every position, in the map's
    // plane.
    if (!position.shown.inMapZone)
        return;
    const SurveyPosition& p = position.shown;
    LineEndCrossed(lines_->Position(positionSeconds_, {p.x, p.y}, MeridianConvergence(p.sk42Latitude, p.sk42Longitude, p.zone),
                                    position.at));
}

void SurveyRecorder::TakeQuality(const TGgaReport& report, Clock::time_point at)
{
    lastFix_ = report;
    hasFix_ = true;
    const int quality = report.kind == TGgaReport::Kind::NoFix && report.quality < 0 ? int(fqNone) : report.quality;
    emit SolutionTaken(at, quality, report.satellites,
                       report.hdop.empty() ? std::numeric_limits<double>::quiet_NaN() : std::atof(report.hdop.c_str()));
    if (!QualityBelow()) {
        dropped_ = false;
    } else if (!dropped_ && Recording()) {
        dropped_ = true;
        ++qualityDrops_;
        emit QualityDropped();
    }
    emit Changed();
}

bool SurveyRecorder::QualityBelow() const
{
    if (!hasFix_)
        return false;
    // A position whose quality field does not read is still a position.
    const int rank = lastFix_.kind == TGgaReport::Kind::NoFix ? 0 : std::max(1, FixQualityRank(lastFix_.quality));
    return rank < lowestRank_;
}

void SurveyRecorder::SetLowestQuality(int rank)
{
    if (rank == lowestRank_)
        return;
    lowestRank_ = rank;
    dropped_ = false;  // judged again by the next report
    emit Changed();
}

SurveySolutionTexts SurveyRecorder::SolutionTexts() const
{
    const QString none = QStringLiteral("—");
    if (!hasFix_)
        return {none, none, none, none};
    const TGgaReport& fix = lastFix_;
    const int quality = fix.kind == TGgaReport::Kind::NoFix && fix.quality < 0 ? int(fqNone) : fix.quality;
    return {QString::fromStdString(FixQualityName(quality)),
            fix.satellites < 0 ? none : QString::number(fix.satellites),
            fix.hdop.empty() ? none : QString::fromStdString(fix.hdop),
            fix.diffAge.empty() ? none : QString::fromStdString(fix.diffAge) + QStringLiteral(" с")};
}

QString SurveyRecorder::QualityRefusal() const
{
    const char* floor = kQualityFloors[0].name;
    for (const QualityFloor& f : kQualityFloors)
        if (f.rank == lowestRank_)
            floor = f.name;
    const int quality = lastFix_.kind == TGgaReport::Kind::NoFix ? int(fqNone) : lastFix_.quality;
    return QStringLiteral("Качество решения «%1» ниже «%2»")
        .arg(QString::fromStdString(FixQualityName(quality)), QString::fromUtf8(floor));
}

std::vector<std::pair<int, QString>> SurveyRecorder::FixSemantics(const TGgaReport& fix) const
{
    return {{kQualitySemantic, fix.quality < 0 ? QString() : QString::number(fix.quality)},
            {kSatellitesSemantic, fix.satellites < 0 ? QString() : QString::number(fix.satellites)},
            {kHdopSemantic, QString::fromStdString(fix.hdop)}};
}

void SurveyRecorder::SetGroundMotion(const TGroundMotion& motion)
{
    motion_ = motion;
    if (motion.updates == motionUpdates_)
        return;
    motionUpdates_ = motion.updates;
    lines_->SetReceiverMotion(motion.speedKnots, motion.courseTrue);
}

void SurveyRecorder::LineEndCrossed(TLineEnds::Event event)
{
    if (!autoEnds_ || event == TLineEnds::Event::None)
        return;
    // Refusals are said rather than thrown: no operator's key is behind them.
    try {
        if (event == TLineEnds::Event::Started && !Recording()) {
            StartRecording();
            Fix();
        } else if (event == TLineEnds::Event::Ended && Recording()) {
            Fix();
            FinishTack();
        }
    } catch (const std::exception& e) {
        emit Said(QString::fromUtf8(e.what()));
    }
}

bool SurveyRecorder::WaitingForLineStart() const { return autoEnds_ && lines_->Active() && !Recording(); }

void SurveyRecorder::ActivateLine(int index)
{
    lines_->Activate(index);
    if (const TMapPlanLine* line = lines_->Active())
        SetTackName(QString::fromStdString(line->name));
}

bool SurveyRecorder::NextLine()
{
    if (!lines_->Active() || lines_->ActiveIndex() + 1 >= static_cast<int>(lines_->Lines().size()))
        return false;
    if (Recording())
        FinishTack();
    lines_->Next();
    SetTackName(QString::fromStdString(lines_->Active()->name));
    return true;
}

void SurveyRecorder::DepthReceived(const std::optional<TDepthReading>& reading, Clock::time_point at)
{
    lastDepth_ = reading;
    lastDepthAt_ = at;
    pairing_.Depth(std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count(), reading);
    const std::optional<TSurfaceDepth> depth = LastDepth();
    emit DepthTaken(at, depth ? std::optional<double>(depth->depth) : std::nullopt);
}

std::optional<TSurfaceDepth> SurveyRecorder::LastDepth() const
{
    if (!lastDepth_)
        return std::nullopt;
    return DepthBelowSurface(*lastDepth_, pairing_.Draft());
}

// ---------------------------------------------------------------- raw record

void SurveyRecorder::RawReceived(std::string_view port, std::string_view bytes, TRawClock::time_point at)
{
    if (bytes.empty())
        return;
    if (!raw_) {
        // Beside the map; without one there is no survey to keep it for.
        if (!HasMap())
            return;
        const QString file = MapText(mapGetMainName(Map()));
        const std::string path = ::RawRecordPath(QFile::encodeName(file).toStdString(), at);
        // On the record's thread: told on this one, in order.
        raw_ = std::make_unique<TRawRecord>(
            path,
            [this](const std::string& why) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(why)] { RawRecordFailed(text); }, Qt::QueuedConnection);
            },
            [this](const std::string& what) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(what)] { RawRecordResumed(text); }, Qt::QueuedConnection);
            });
    }
    raw_->Append(port, bytes, at);
}

void SurveyRecorder::RawPortClosed(std::string_view port, TRawClock::time_point at)
{
    if (raw_)
        raw_->EndOfStream(port, at);
}

QString SurveyRecorder::RawRecordPath() const
{
    return raw_ ? QFile::decodeName(QByteArray::fromStdString(raw_->Path())) : QString();
}

QString SurveyRecorder::RawRecordTrouble() const
{
    return raw_ ? QString::fromStdString(raw_->State().Text()) : QString();
}

bool SurveyRecorder::FlushRawRecord() { return raw_ && raw_->Flush(); }

void SurveyRecorder::RawRecordFailed(const QString& why)
{
    // Said at each turn for the worse; the map recording goes on.
    rawFailure_ = why;
    Update(why);
    emit Said(MapWritable() ? QStringLiteral("%1. Запись на карту продолжается.").arg(why)
                            : QStringLiteral("%1. %2").arg(why, ReadOnlyText()));
}

void SurveyRecorder::RawRecordResumed(const QString& what)
{
    rawFailure_.clear();
    Update(what);
    emit Said(what);
}

void SurveyRecorder::ShowPosition()
{
    // The vessel's course: the receiver's turned to grid north while the
    // vessel makes way, else the view's course over ground from the
    // positions; at rest a receiver's course is noise. A position off the
    // map's zone has no place on it.
    if (Map() && lastPosition_.inMapZone) {
        double course = std::numeric_limits<double>::quiet_NaN();
        if (motion_.courseTrue && motion_.speedKnots && *motion_.speedKnots >= kMinSpeedForCourse)
            course = *motion_.courseTrue - MeridianConvergence(lastPosition_.sk42Latitude, lastPosition_.sk42Longitude,
                                                               lastPosition_.zone);
        map_->ShowVessel(lastPosition_.x, lastPosition_.y, course);
    }
    emit PositionChanged();
}

void SurveyRecorder::SetReceiverState(bool receiving, bool lost)
{
    if (!receiving)
        lostClock_.invalidate();
    else if (lost && !receiverLost_)
        lostClock_.start();
    receiving_ = receiving;
    receiverLost_ = lost;
}

void SurveyRecorder::ForgetReceiver()
{
    // Another port, another receiver: nothing of the last one is shown as
    // this one's.
    last_.reset();
    lastPosition_ = {};
    hasPosition_ = false;
    lastFix_ = {};
    hasFix_ = false;
    lastReportAt_.reset();
    positionTime_.clear();
    waiting_.clear();
    lastTrackTime_.reset();
    emit Changed();
    emit PositionChanged();
}

std::optional<std::chrono::milliseconds> SurveyRecorder::ReceiverSilence() const
{
    if (!lastReportAt_)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *lastReportAt_);
}

bool SurveyRecorder::PositionFresh() const
{
    return receiving_ && !receiverLost_ && last_ &&
           Clock::now() - last_->at <= std::chrono::milliseconds(kFreshPositionMs);
}

// ---------------------------------------------------------------- the map

bool SurveyRecorder::Recording() const { return tick_->isActive(); }

bool SurveyRecorder::HasMap() const
{
    return Map() != 0;
}

bool SurveyRecorder::MapWritable() const
{
    const HMAP map = Map();
    return map && mapIsSiteWritable(map, mapGetSiteIdent(map, 0));
}

QString SurveyRecorder::ReadOnlyText() const
{
    return QStringLiteral("Карта открыта только для чтения (нет права записи в её файл или папку): записать на неё "
                          "ничего нельзя. Откройте или создайте карту, которую можно записать.");
}

QString SurveyRecorder::Note() const
{
    if (note_.isEmpty() && HasMap() && !MapWritable())
        return ReadOnlyText();
    return note_;
}

int SurveyRecorder::CodeOf(Code which) const
{
    return rtl::FieldToInt(codes_[int(which)].toStdString(), CodeCaption(which).toStdString(),
                           "код вида из классификатора карты, целое число (например 12120000)");
}

void SurveyRecorder::CheckKind(Code which, int code, int local) const
{
    const HMAP map = Map();
    const HRSC rsc = mapGetRscIdent(map, mapGetSiteIdent(map, 0));
    if (rsc && mapGetRscObjectExcodeIncode(rsc, code, local) != 0)
        return;
    static const char* const kinds[] = {"линейного", "площадного", "точечного", "подписи"};
    throw rtl::Exception((CodeCaption(which) + QStringLiteral(": в классификаторе карты нет вида %1 с кодом %2")
                                                   .arg(QString::fromUtf8(kinds[local]))
                                                   .arg(code))
                             .toStdString());
}

bool SurveyRecorder::WriteRecord(const std::vector<SurveyObject>& objects)
{
    if (objects.size() == 1)
        return map_->Write(objects.front()) != 0;  // one commit is all or nothing by itself
    RecordBatch batch(Map());
    if (!batch.Open())
        return false;
    for (const SurveyObject& o : objects)
        if (!map_->Write(o)) {
            batch.Rollback();
            map_->Redraw();  // objects of the dropped batch may have been drawn
            return false;
        }
    if (batch.Commit())
        return true;
    map_->Redraw();
    return false;
}

// ---------------------------------------------------------------- commands

void SurveyRecorder::Start()
{
    if (!HasMap())
        throw rtl::Exception("Карта не открыта. Откройте или создайте карту, затем начните запись.");
    // Refused now rather than at the first point the map refuses.
    if (!MapWritable())
        throw rtl::Exception(ReadOnlyText().toStdString());
    // «Начинать и заканчивать у концов галса»: the line's start starts it.
    if (WaitingForLineStart()) {
        Update(QStringLiteral("Ожидание начала галса %1: запись начнётся, когда судно пересечёт его начало.")
                   .arg(QString::fromStdString(lines_->Active()->name)));
        return;
    }
    StartRecording();
}

void SurveyRecorder::StartRecording()
{
    // A mistyped code would record the whole day as another kind.
    CheckKind(Code::Track, CodeOf(Code::Track), L_MARK);
    CheckKind(Code::FixPoint, CodeOf(Code::FixPoint), L_MARK);
    CheckKind(Code::Label, CodeOf(Code::Label), L_TEXT);
    CheckKind(Code::Line, CodeOf(Code::Line), L_LINE);
    // Soundings need their kind; without it the points still carry depths.
    {
        const HMAP map = Map();
        const HRSC rsc = mapGetRscIdent(map, mapGetSiteIdent(map, 0));
        soundingKind_ = rsc && mapGetRscObjectExcodeIncode(rsc, kSoundingCode, L_MARK) != 0;
    }
    // Only positions that come from now on are recorded. The tack's line goes
    // on from its last fix (a recording stopped by a failed write, a map
    // opened again): only a new tack or another map starts it afresh.
    waiting_.clear();
    outsideExtent_ = false;
    outsideZoneSaid_ = false;
    // A receiver's clock is judged within a run.
    timeBackSaid_ = false;
    lastTrackTime_.reset();
    trackPoints_ = 0;
    fixes_ = 0;
    secondsLost_ = 0;
    qualityDrops_ = 0;
    dropped_ = false;
    soundings_ = 0;
    withoutDepth_ = 0;
    spacing_ = TSoundingSpacing(SoundingSpacing(mapGetMapScale(Map())));
    tick_->start();
    Update();
}

void SurveyRecorder::Stop(const QString& why)
{
    tick_->stop();
    if (raw_)
        raw_->Sync();
    Update();
    if (!why.isEmpty())
        emit Said(why);
}

void SurveyRecorder::StopForFailedWrite(const mapmessages::Capture& said, const QString& what)
{
    const HMAP map = Map();
    if (map && !mapIsSiteFileInPlace(map, mapGetSiteIdent(map, 0))) {
        Stop({});
        emit MapFileGone(what);
        return;
    }
    Stop(said.Report(what));
}

void SurveyRecorder::MapSwitched()
{
    previousFixInTack_ = false;
    waiting_.clear();
    // The raw record lies beside its map: the next map gets its own.
    raw_.reset();
    rawFailure_.clear();
    if (!Recording())
        return;
    tick_->stop();
    Update(QStringLiteral("Карта сменилась: запись остановлена."));
    // Said once the switch is over: a box's own event loop must not run in
    // the middle of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit Said(HasMap() ? QStringLiteral("Запись остановлена: открыта другая карта")
                               : QStringLiteral("Запись остановлена: карта закрыта"));
        },
        Qt::QueuedConnection);
}

void SurveyRecorder::ContinueFromMap()
{
    usedTackNumber_ = 0;
    const HMAP map = Map();
    if (!map)
        return;
    // The survey's fixes are the point objects that carry a fix number and
    // a tack, whatever their code; the last one written has the highest key.
    // Every tack of the map counts for the next tack's name.
    const HSITE site = mapGetSiteIdent(map, 0);
    const HSELECT fixes = mapCreateSiteSelectContext(map, site);
    if (!fixes)
        return;
    mapSelectLocal(fixes, -1, 0);
    mapSelectLocal(fixes, LOCAL_MARK, 1);
    mapSelectSemantic(fixes, kFixNumberSemantic, SELCOMPARE_PRESENT, "");
    mapSelectSemantic(fixes, kTackSemantic, SELCOMPARE_PRESENT, "");
    std::vector<int32_t> keys(size_t(mapGetObjectKeys(map, site, nullptr, 0)));
    keys.resize(size_t(std::max(0, mapGetObjectKeys(map, site, keys.data(), int(keys.size())))));
    bool found = false;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        const HOBJ object = mapReadObjectByKey(map, site, *key);
        if (!object)
            continue;
        const QString tack = QString::fromStdString(cp1251::ToUtf8(mapSemanticValue(object, kTackSemantic)));
        NoteTackName(tack);
        double x = 0, y = 0;
        const bool fix = !found && mapIsObjectInSelect(fixes, object) && mapGetPlanePoint(object, 1, 0, &x, &y);
        const QString number = QString::fromStdString(cp1251::ToUtf8(mapSemanticValue(object, kFixNumberSemantic)));
        mapFreeObject(object);
        if (!fix)
            continue;
        bool isNumber = false;
        const int n = number.toInt(&isNumber);
        if (!isNumber || n == INT_MAX || tack.isEmpty())
            continue;  // not one the survey wrote
        found = true;
        tackName_ = tack;
        fixNumber_ = QString::number(n + 1);
        prevFixX_ = x;
        prevFixY_ = y;
        previousFixInTack_ = true;
        ResetTackCounts();
        Update(QStringLiteral("Продолжается галс %1 этой карты: следующая оперативка № %2.").arg(tack, fixNumber_));
    }
    mapDeleteSelectContext(fixes);
}

void SurveyRecorder::NoteTackName(const QString& name)
{
    if (!name.startsWith(QString::fromUtf8(kTackPrefix)))
        return;
    bool ok = false;
    const int n = name.mid(QString::fromUtf8(kTackPrefix).size()).toInt(&ok);
    if (ok && n > usedTackNumber_ && n < INT_MAX)
        usedTackNumber_ = n;
}

QString SurveyRecorder::NextTackName() const
{
    // The survey's own tacks go on from the highest number any tack of the
    // map (or a plan line of that prefix) has: no two tacks share a name.
    int used = usedTackNumber_;
    for (const TMapPlanLine& line : lines_->Lines()) {
        const QString name = QString::fromStdString(line.name);
        if (name.startsWith(QString::fromUtf8(kTackPrefix))) {
            bool ok = false;
            const int n = name.mid(QString::fromUtf8(kTackPrefix).size()).toInt(&ok);
            if (ok && n < INT_MAX)
                used = std::max(used, n);
        }
    }
    return QString::fromUtf8(kTackPrefix) + QString::number(used + 1);
}

void SurveyRecorder::Tick()
{
    if (!Recording())
        return;  // a tick that was already due when the recording stopped
    if (!HasMap()) {
        Stop(QStringLiteral("Карта закрыта: запись остановлена."));
        return;
    }
    if (waiting_.empty()) {
        // Nothing is written twice: the note says what is missing.
        QString missing = QStringLiteral("Нет новых координат от приёмника: точка пути не записана.");
        if (!receiving_)
            missing = QStringLiteral("Приёмник не подключён: точки пути не записываются.");
        else if (receiverLost_)
            missing = QStringLiteral("Приёмник отключён: точки пути не записываются.");
        else if (QualityBelow()) {
            // Sentences without a position (quality 0) count as lost too.
            ++secondsLost_;
            missing = QualityRefusal() + QStringLiteral(": точка пути не записана.");
        }
        Update(missing);
        return;
    }
    // Every position that came since the last tick, each in its own batch.
    const std::vector<Received> due = std::move(waiting_);
    waiting_.clear();
    try {
        for (const Received& position : due) {
            Record(position);
            if (!Recording())
                return;  // a failed write stopped it, having said why
        }
    } catch (const std::exception& e) {
        Stop(QStringLiteral("Запись остановлена: ") + QString::fromUtf8(e.what()));
    }
}

void SurveyRecorder::Record(const Received& position)
{
    const TGgaReport& fix = position.shown.report;
    // A position below «Не ниже» is never written, not even later.
    const int rank = std::max(1, FixQualityRank(fix.quality));
    if (rank < lowestRank_) {
        if (position.trackPoint)
            ++secondsLost_;
        Update(QualityRefusal() + QStringLiteral(": точка пути не записана."));
        return;
    }
    if (!position.shown.inMapZone) {
        const QString why = QStringLiteral("Судно вне зоны %1 карты (долгота %2): координаты в этой зоне не "
                                           "записываются.")
                                .arg(mapZone_)
                                .arg(QString::fromStdString(DegreesText(position.shown.longitude, false)));
        Update(why);
        // Said once a run: it goes on as long as the vessel is out there.
        if (!outsideZoneSaid_) {
            outsideZoneSaid_ = true;
            emit Said(why);
        }
        return;
    }
    const int code = CodeOf(Code::Track);
    CheckKind(Code::Track, code, L_MARK);
    const SurveyPosition& p = position.shown;
    std::vector<SurveyObject> record;
    if (position.trackPoint) {
        SurveyObject point{code, L_MARK, {{p.x, p.y}}, false, {}, {{kTimeSemantic, QString::fromStdString(p.utcTime)}}};
        for (auto& semantic : FixSemantics(fix))
            point.semantics.push_back(std::move(semantic));
        AddDepth(point, position.depths.depth);
        record.push_back(std::move(point));
    }
    // The depths placed on the track up to this position, a readable line of
    // them: none closer than the spacing to the last one.
    if (soundingKind_)
        for (const TPlacedDepth& d : position.depths.placed)
            if (spacing_.Take(d.x, d.y))
                record.push_back(Sounding(d.x, d.y, d.depth, d.utc ? FormatUtc(*d.utc) : std::string()));
    if (record.empty())
        return;
    mapmessages::Capture said;
    if (!WriteRecord(record)) {
        StopForFailedWrite(said, QStringLiteral("Точка пути не записана, запись остановлена"));
        return;
    }
    soundings_ += int(record.size()) - (position.trackPoint ? 1 : 0);
    if (!position.trackPoint) {
        Update();
        return;
    }
    ++trackPoints_;
    planeX_ = p.x;
    planeY_ = p.y;
    hasPlane_ = true;
    lines_->TrackPoint(positionSeconds_, {p.x, p.y});
    if (!position.depths.depth)
        ++withoutDepth_;
    NoteExtent(p.x, p.y);
    if (follow_)
        map_->Follow(p.x, p.y);
    Update();
}

void SurveyRecorder::Fix()
{
    if (!HasMap()) {
        Stop(QStringLiteral("Карта закрыта: оперативка не записана, запись остановлена."));
        return;
    }
    if (!PositionFresh())
        throw rtl::Exception("Нет свежих координат от приёмника: оперативка не записана.");
    if (QualityBelow())
        throw rtl::Exception((QualityRefusal() + QStringLiteral(": оперативка не записана.")).toStdString());
    // Everything the fix needs is read and checked before its first object.
    const int fixCode = CodeOf(Code::FixPoint);
    const int labelCode = CodeOf(Code::Label);
    const int lineCode = CodeOf(Code::Line);
    CheckKind(Code::FixPoint, fixCode, L_MARK);
    CheckKind(Code::Label, labelCode, L_TEXT);
    CheckKind(Code::Line, lineCode, L_LINE);
    const QString numberText = fixNumber_, tack = tackName_;
    const int number = rtl::FieldToInt(numberText.toStdString(), "№ ОМС", "номер оперативки, целое число");
    if (number == INT_MAX)
        throw rtl::Exception(QStringLiteral("№ ОМС %1: следующий номер не помещается в число").arg(number).toStdString());
    CheckStorable(numberText, QStringLiteral("№ ОМС"));
    CheckStorable(tack, QStringLiteral("№ галса"));
    const int scale = mapGetMapScale(Map());
    if (scale <= 0)
        throw rtl::Exception("У карты нет масштаба: подписи не разместить");
    const Received& at = *last_;
    if (!at.shown.inMapZone)
        throw rtl::Exception(QStringLiteral("Судно вне зоны %1 карты: оперативка не записана.").arg(mapZone_).toStdString());
    const SurveyPosition& p = at.shown;
    const double d = scale * 0.001;
    const bool firstOfTack = numberText == QStringLiteral("1");
    const QString time = QString::fromStdString(p.utcTime);

    std::vector<SurveyObject> record;
    record.push_back({fixCode, L_MARK, {{p.x, p.y}}, false, {},
                      {{kFixNumberSemantic, QString::number(number)}, {kTackSemantic, tack}, {kTimeSemantic, time}}});
    for (auto& semantic : FixSemantics(p.report))
        record.front().semantics.push_back(std::move(semantic));
    AddDepth(record.front(), at.depths.depth);
    record.push_back({labelCode, L_TEXT, {{p.x + d, p.y + d}, {p.x + d, p.y + 3 * d}}, true, numberText, {}});
    if (firstOfTack)
        record.push_back({labelCode, L_TEXT, {{p.x - d, p.y - d}, {p.x - d, p.y - 3 * d}}, true, tack, {}});
    else if (previousFixInTack_)
        record.push_back({lineCode, L_LINE, {{prevFixX_, prevFixY_}, {p.x, p.y}}, false, {}, {{kTackSemantic, tack}}});
    // A sounding at every fix, beside those along the track.
    if (soundingKind_ && at.depths.depth)
        record.push_back(Sounding(p.x, p.y, *at.depths.depth, p.utcTime));

    mapmessages::Capture said;
    if (!WriteRecord(record)) {
        StopForFailedWrite(said, QStringLiteral("Запись в файл карты: оперативка %1 не записана, запись остановлена")
                                     .arg(numberText));
        return;
    }
    prevFixX_ = p.x;
    prevFixY_ = p.y;
    previousFixInTack_ = true;
    ++fixes_;
    emit FixRecorded(at.at, numberText);
    if (record.back().code == kSoundingCode)
        ++soundings_;
    planeX_ = p.x;
    planeY_ = p.y;
    hasPlane_ = true;
    // The tack name stays; only the number moves on.
    NoteTackName(tack);
    fixNumber_ = QString::number(number + 1);
    NoteExtent(p.x, p.y);
    Update();
}

void SurveyRecorder::FinishTack()
{
    // Positions that came since the last tick belong to this tack, and so
    // does a depth that came with the last one.
    if (!waiting_.empty())
        Tick();
    if (Recording() && last_) {
        Received tail = *last_;
        tail.trackPoint = false;
        tail.depths.placed = pairing_.PlaceWaiting();
        if (!tail.depths.placed.empty()) {
            try {
                Record(tail);
            } catch (const std::exception& e) {
                Stop(QStringLiteral("Запись остановлена: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    // The line run is marked with its coverage before the tack moves on.
    mapmessages::Capture said;
    if (!lines_->FinishRun(Map()))
        emit Said(said.Report(QStringLiteral("Галс %1 не отмечен пройденным").arg(tackName_)));
    else if (map_)
        map_->Redraw();
    Stop({});
    const QString finished = QStringLiteral("Галс %1 закончен: точек пути %2, оперативок %3.")
                                 .arg(tackName_)
                                 .arg(trackPoints_)
                                 .arg(fixes_);
    NoteTackName(tackName_);
    SetTackName(NextTackName());
    Update(finished);
}

bool SurveyRecorder::SaveCopy(const QString& name)
{
    const HMAP map = Map();
    const std::optional<std::string> encoded = cp1251::TryFromUtf8(name.toStdString());
    if (!encoded) {
        emit Said(QStringLiteral("Имя %1 содержит знаки, которых нет в кодировке карты").arg(name));
        return false;
    }
    mapmessages::Capture said;
    if (!map || !mapWriteSiteCopy(map, mapGetSiteIdent(map, 0), encoded->c_str())) {
        emit Said(said.Report(QStringLiteral("Карта не сохранена в %1").arg(name)));
        return false;
    }
    // The copy is the map from now on.
    map_->Reopen(name);
    Update(QStringLiteral("Карта сохранена в %1 и открыта.").arg(name));
    return true;
}

// ---------------------------------------------------------------- depths

void SurveyRecorder::AddDepth(SurveyObject& point, const std::optional<TSurfaceDepth>& depth)
{
    if (!depth)
        return;
    point.semantics.push_back({kDepthSemantic, QString::fromStdString(FormatDepth(depth->depth))});
    point.semantics.push_back({kDraftSemantic, depth->draft ? QString::fromStdString(FormatDepth(*depth->draft)) : QString()});
}

SurveyObject SurveyRecorder::Sounding(double x, double y, const TSurfaceDepth& depth, const std::string& utcTime) const
{
    return {kSoundingCode, L_MARK, {{x, y}}, false, {},
            {{kDepthSemantic, QString::fromStdString(FormatDepth(depth.depth))},
             {kDraftSemantic, depth.draft ? QString::fromStdString(FormatDepth(*depth.draft)) : QString()},
             {kDepthDatumSemantic, QString::fromUtf8(kSurfaceDatum)},
             {kTimeSemantic, QString::fromStdString(utcTime)}}};
}

// ---------------------------------------------------------------- showing

void SurveyRecorder::Update(const QString& note)
{
    note_ = note;
    emit Changed();
}

void SurveyRecorder::NoteExtent(double x, double y)
{
    const HMAP map = Map();
    outsideExtent_ = x < mapGetMapX1(map) || x > mapGetMapX2(map) || y < mapGetMapY1(map) || y > mapGetMapY2(map);
}
