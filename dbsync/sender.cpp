#include "sender.h"

#include <ogr_geometry.h>

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "datumshift.h"
#include "surveytime.h"

namespace dbsync {
namespace {

std::string Hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

// Every point of the geometry through `to`; false when one has no place.
template <class F>
bool TransformPoints(OGRGeometry& g, F&& to) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint: {
      auto& p = *g.toPoint();
      double x = p.getX(), y = p.getY();
      if (!to(x, y)) return false;
      p.setX(x);
      p.setY(y);
      return true;
    }
    case wkbLineString:
    case wkbLinearRing: {
      auto& c = *g.toSimpleCurve();
      for (int i = 0; i < c.getNumPoints(); ++i) {
        double x = c.getX(i), y = c.getY(i);
        if (!to(x, y)) return false;
        c.setPoint(i, x, y);
      }
      return true;
    }
    case wkbPolygon:
      for (auto* ring : *g.toPolygon())
        if (!TransformPoints(*ring, to)) return false;
      return true;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (auto* part : *g.toGeometryCollection())
        if (!TransformPoints(*part, to)) return false;
      return true;
    default:
      return false;
  }
}

std::string Iso(const mapcli::SurveyTime& t) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%06.3fZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buffer;
}

}  // namespace

Sender::Sender(Settings settings, std::shared_ptr<const StopSignal> stop)
    : settings_(std::move(settings)), stop_(std::move(stop)) {
  timeCode_ = settings_.naming.SemanticCode("TIME");
}

Sender::~Sender() = default;

ObjectRow Sender::RowOf(const QueuedObject& o) const {
  ObjectRow row;
  row.key = o.key;
  row.changed = o.queuedAt;
  row.deleted = !o.present;
  if (row.deleted) return row;
  row.code = o.code;
  row.local = o.local;
  row.layer = o.layer;
  row.bot = o.bot;
  row.top = o.top;
  const Naming::Kind kind = settings_.naming.KindOf(o.code, o.local);
  row.kind = kind.key;
  row.kindName = kind.name;
  if (!o.texts.empty()) row.text = o.texts[0];
  if (o.texts.size() > 1) row.moreTexts = nlohmann::json(std::vector<std::string>(o.texts.begin() + 1, o.texts.end())).dump();
  if (!o.semantics.empty()) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [code, value] : o.semantics) j[settings_.naming.SemanticKey(code)] = value;
    row.semantics = j.dump();
  }
  if (const auto it = o.semantics.find(timeCode_); timeCode_ && it != o.semantics.end())
    if (const auto t = mapcli::ParseSurveyTime(it->second); t && t->dated) row.time = Iso(*t);
  if (o.wkb.empty()) return row;
  row.plane = Hex(o.wkb.data(), o.wkb.size());
  if (!toWgs84_) return row;
  OGRGeometry* parsed = nullptr;
  if (OGRGeometryFactory::createFromWkb(o.wkb.data(), nullptr, &parsed, o.wkb.size()) != OGRERR_NONE) return row;
  std::unique_ptr<OGRGeometry> g(parsed);
  // The map's x is east, y north: plane Y and X.
  const bool placed = TransformPoints(*g, [this](double& x, double& y) {
    double lon = 0, lat = 0;
    if (!toWgs84_->Transform(y, x, lon, lat)) return false;
    x = lon;
    y = lat;
    return true;
  });
  if (placed) {
    std::vector<unsigned char> wkb(g->WkbSize());
    g->exportToWkb(wkbNDR, wkb.data(), wkbVariantIso);
    row.wgs84 = Hex(wkb.data(), wkb.size());
  }
  return row;
}

Sender::Batch Sender::Prepare(int64_t afterSeq) {
  Batch batch;
  batch.version = outbox_->Version();  // before reading: a change meanwhile makes the batch read again
  const std::vector<QueuedObject> queued = outbox_->Read(settings_.batch, afterSeq);
  if (queued.empty()) return batch;
  std::vector<ObjectRow> rows;
  rows.reserve(queued.size());
  for (const QueuedObject& o : queued) rows.push_back(RowOf(o));
  batch.size = queued.size();
  batch.lastSeq = queued.back().seq;
  batch.copyRows = Database::CopyRows(rows);
  return batch;
}

std::size_t Sender::SendBatch() {
  try {
    if (!outbox_) {
      ahead_.reset();
      outbox_ = std::make_unique<Outbox>(settings_.mapPath);
      toWgs84_.reset();
      if (outbox_->Info().zone > 0) toWgs84_ = std::make_unique<mapcli::PlaneToWgs84>(outbox_->Info().zone);
    }
    if (!db_) {
      auto db = std::make_unique<Database>(settings_.conninfo, settings_.password, settings_.limits, stop_);
      db->PrepareTables();  // a database that cannot take the objects is told at once
      otherVessels_ = db->OtherVessels(outbox_->Info().uid, settings_.vessel);
      db_ = std::move(db);
    }
    // The batch read while the last one was being written, when nothing
    // has changed in the file since; else the queue as it stands now.
    Batch batch = ahead_ && ahead_->version == outbox_->Version() ? std::move(*ahead_) : Prepare(0);
    ahead_.reset();
    if (batch.size == 0) return 0;
    db_->Start(outbox_->Info(), settings_.vessel, batch.copyRows);
    // The next batch is made while the server writes this one. Rows are
    // only ever taken off up to this batch's last place, so one read ahead
    // and then changed again is sent again in its new place.
    try {
      if (Batch next = Prepare(batch.lastSeq); next.size > 0) ahead_ = std::move(next);
    } catch (const std::exception&) {
      // The next call reads it again and tells what is wrong.
    }
    db_->Finish();
    outbox_->Acknowledge(batch.lastSeq);
    return batch.size;
  } catch (const SyncError& e) {
    ahead_.reset();
    if (e.Why() == Reason::Map) outbox_.reset();
    else db_.reset();
    throw;
  } catch (const std::exception& e) {
    ahead_.reset();
    db_.reset();
    outbox_.reset();
    throw SyncError(Reason::Map, e.what());
  }
}

long long Sender::Queued() {
  if (!outbox_) outbox_ = std::make_unique<Outbox>(settings_.mapPath);
  try {
    return outbox_->Count();
  } catch (...) {
    outbox_.reset();
    throw;
  }
}

// What the sender's thread and its owner share: the thread holds it
// alive, so an owner that stopped waiting leaves it nothing dangling.
struct SenderThread::Shared {
  Settings settings;
  std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false, stopping = false, done = false;
  // Reports are made under their own lock, so that none comes after the
  // owner's destructor cleared it.
  std::mutex reportMutex;
  Report report;

  void Tell(const Status& status) {
    std::lock_guard lock(reportMutex);
    if (report) report(status);
  }
  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }
  // Waits `seconds` or until woken or stopped; false when stopped.
  bool Pause(int seconds) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping || woken; });
    woken = false;
    return !stopping;
  }
};

SenderThread::SenderThread(Settings settings, Report report) : shared_(std::make_shared<Shared>()) {
  shared_->settings = std::move(settings);
  shared_->report = std::move(report);
  thread_ = std::thread([shared = shared_] { Run(shared); });
}

SenderThread::~SenderThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->stop->Raise();
  shared_->wake.notify_all();
  {
    std::lock_guard lock(shared_->reportMutex);
    shared_->report = nullptr;
  }
  std::unique_lock lock(shared_->mutex);
  const bool done = shared_->wake.wait_for(lock, kStopWait, [this] { return shared_->done; });
  lock.unlock();
  if (done) thread_.join();
  else thread_.detach();
}

void SenderThread::Wake() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

void SenderThread::Run(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  {
    Sender sender(s.settings, s.stop);
    Status status;
    int pause = 1;
    constexpr int kLongestPause = 60;
    s.Tell(status);
    while (!s.Stopping()) {
      try {
        const std::size_t sent = sender.SendBatch();
        status.sent += static_cast<long long>(sent);
        status.queued = sender.Queued();
        status.reason = Reason::None;
        status.detail.clear();
        status.otherVessels = sender.OtherVessels();
        status.retryInSeconds = 0;
        pause = 1;
        status.state = status.queued > 0 ? Status::State::Sending : Status::State::UpToDate;
        s.Tell(status);
        if (status.queued == 0 && !s.Pause(1)) break;
      } catch (const SyncError& e) {
        if (s.Stopping()) break;
        status.reason = e.Why();
        status.detail = e.what();
        try {
          status.queued = sender.Queued();
        } catch (const SyncError&) {
          status.queued = -1;
        }
        if (e.Why() == Reason::BadConnInfo) {
          status.state = Status::State::Stopped;
          status.retryInSeconds = 0;
          s.Tell(status);
          while (s.Pause(kLongestPause)) {
          }
          break;
        }
        status.state = Status::State::Waiting;
        status.retryInSeconds = pause;
        s.Tell(status);
        if (!s.Pause(pause)) break;
        pause = std::min(pause * 2, kLongestPause);
      }
    }
    status.state = Status::State::Stopped;
    s.Tell(status);
  }  // the sender's connection and file closed before the owner hears it is done
  std::lock_guard lock(s.mutex);
  s.done = true;
  s.wake.notify_all();
}

const char* ReasonText(Reason reason) {
  switch (reason) {
    case Reason::None: return "";
    case Reason::BadConnInfo: return "not a connection string";
    case Reason::Unreachable: return "no connection";
    case Reason::Authentication: return "authentication refused";
    case Reason::NeedsPassword: return "a password is needed";
    case Reason::Refused: return "refused";
    case Reason::NoPostgis: return "no PostGIS";
    case Reason::Map: return "map";
  }
  return "";
}

}  // namespace dbsync
