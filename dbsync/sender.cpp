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

Sender::Sender(Settings settings) : settings_(std::move(settings)) {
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
  for (const QueuedObject& o : queued) {
    rows.push_back(RowOf(o));
    batch.deletions = batch.deletions || rows.back().deleted;
  }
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
      db_ = std::make_unique<Database>(settings_.conninfo, settings_.password);
      db_->PrepareTables();  // a database that cannot take the objects is told at once
    }
    // The batch read while the last one was being written, when nothing
    // has changed in the file since; else the queue as it stands now.
    Batch batch = ahead_ && ahead_->version == outbox_->Version() ? std::move(*ahead_) : Prepare(0);
    ahead_.reset();
    if (batch.size == 0) return 0;
    db_->Start(outbox_->Info(), settings_.vessel, batch.copyRows, batch.deletions);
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

SenderThread::SenderThread(Settings settings, Report report)
    : settings_(std::move(settings)), report_(std::move(report)), thread_([this] { Run(); }) {}

SenderThread::~SenderThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SenderThread::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool SenderThread::Pause(int seconds) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_ || woken_; });
  woken_ = false;
  return !stop_;
}

void SenderThread::Run() {
  Sender sender(settings_);
  Status status;
  int pause = 1;
  constexpr int kLongestPause = 60;
  auto stopped = [this] {
    std::lock_guard lock(mutex_);
    return stop_;
  };
  report_(status);
  while (!stopped()) {
    try {
      const std::size_t sent = sender.SendBatch();
      status.sent += static_cast<long long>(sent);
      status.queued = sender.Queued();
      status.reason = Reason::None;
      status.detail.clear();
      status.retryInSeconds = 0;
      pause = 1;
      status.state = status.queued > 0 ? Status::State::Sending : Status::State::UpToDate;
      report_(status);
      if (status.queued == 0 && !Pause(1)) break;
    } catch (const SyncError& e) {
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
        report_(status);
        while (Pause(kLongestPause)) {
        }
        break;
      }
      status.state = Status::State::Waiting;
      status.retryInSeconds = pause;
      report_(status);
      if (!Pause(pause)) break;
      pause = std::min(pause * 2, kLongestPause);
    }
  }
  status.state = Status::State::Stopped;
  report_(status);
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
