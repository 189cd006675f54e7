/*
 * Keeps the user's sending choice in the user settings and runs at most one sender thread for the
 * current map. The sender restarts whenever the choice, the password or the map changes. Restart
 * bumps a generation counter and drops the old sender. It then checks that sending is wanted and
 * that the map takes an outbox and has an id. Only then does it start a new SenderThread, whose
 * reports are queued back to this object's thread. Take discards reports tagged with an older
 * generation and turns the rest into text and detail through Show, which emits StatusChanged.
 */
#include "dbsending.h"

#include "cp1251.h"
#include "database.h"
#include "naming.h"
#include "sender.h"

#include "settings.h"

#include <QStringList>

// Reason::None gives an empty string; the return after the switch covers values outside the listed
// enumerators.
QString ReasonWords(dbsync::Reason reason)
{
    switch (reason) {
    case dbsync::Reason::None: return {};
    case dbsync::Reason::BadConnInfo: return QStringLiteral("строка подключения неверна");
    case dbsync::Reason::Unreachable: return QStringLiteral("нет связи");
    case dbsync::Reason::Authentication: return QStringLiteral("отказ: неверное имя или пароль");
    case dbsync::Reason::NeedsPassword: return QStringLiteral("нужен пароль");
    case dbsync::Reason::Refused: return QStringLiteral("отказ сервера");
    case dbsync::Reason::NoPostgis: return QStringLiteral("в базе нет PostGIS");
    case dbsync::Reason::Map: return QStringLiteral("карта недоступна");
    }
    return {};
}

TDbSending::TDbSending(QObject* parent) : QObject(parent)
{
    // Missing keys read as false or empty, so a first run starts with sending off. Restart is not
    // called here, so no sender runs until SetMap or Apply.
    const auto s = rtl::UserSettings();
    choice_.send = s->value(QStringLiteral("database/send"), false).toBool();
    choice_.conninfo = s->value(QStringLiteral("database/conninfo")).toString();
    choice_.vessel = s->value(QStringLiteral("database/vessel")).toString();
}

TDbSending::~TDbSending() = default;

void TDbSending::Apply(Choice choice, const QString& password)
{
    std::string inString;
    // The password is cut out of the connection string before it is stored; WithoutPassword puts
    // it in inString, which is used only when none was typed.
    if (!choice.conninfo.isEmpty())
        choice.conninfo = QString::fromStdString(
            dbsync::Database::WithoutPassword(choice.conninfo.toStdString(), &inString));
    choice_ = std::move(choice);
    // A typed password wins over one taken from the string; either stays in memory only, never in
    // the settings.
    password_ = !password.isEmpty() ? password : QString::fromStdString(inString);
    // A new choice allows PasswordWanted to be emitted once more.
    passwordAsked_ = false;
    const auto s = rtl::UserSettings();
    s->setValue(QStringLiteral("database/send"), choice_.send);
    s->setValue(QStringLiteral("database/conninfo"), choice_.conninfo);
    s->setValue(QStringLiteral("database/vessel"), choice_.vessel);
    Restart();
}

void TDbSending::SetPassword(const QString& password)
{
    password_ = password;
    Restart();
}

void TDbSending::SetMap(HMAP map)
{
    map_ = map;
    Restart();
}

void TDbSending::Show(const QString& text, const QString& detail)
{
    text_ = text;
    detail_ = detail;
    emit StatusChanged();
}

void TDbSending::Restart()
{
    // The generation goes up before the old sender is dropped, so any of its reports still queued
    // fail the check in Take.
    ++generation_;
    sender_.reset();
    status_ = {};
    // With sending off, no map or no connection string, the status becomes empty and no sender
    // runs.
    if (!choice_.send || !map_ || choice_.conninfo.isEmpty())
        return Show({});
    if (choice_.vessel.trimmed().isEmpty())
        return Show(QStringLiteral("База: не указано судно"));
    // The outbox on (the first time it queues what the map holds), on this
    // thread: the map library is the main window's.
    if (!mapGetSiteOutbox(map_, map_) && !mapSetSiteOutbox(map_, map_))
        return Show(QStringLiteral("База: карта не принимает запись, не отправляется"));
    // An id whose first character is zero, an empty one, stops sending here.
    if (!*mapGetSiteUid(map_, map_))
        return Show(QStringLiteral("База: у карты нет идентификатора, не отправляется"));
    dbsync::Settings settings;
    settings.mapPath = cp1251::ToUtf8(mapGetMainName(map_));
    settings.conninfo = choice_.conninfo.toStdString();
    settings.password = password_.toStdString();
    settings.vessel = choice_.vessel.trimmed().toStdString();
    settings.naming = dbsync::Naming::OfMap(map_);
    Show(QStringLiteral("База: подключение…"));
    // Copied into the callback so each report carries the generation of the sender that made it.
    const unsigned generation = generation_;
    // Reports come on the sender's thread and are taken on this one; those
    // of a sender stopped since, or after this object is gone, are dropped.
    sender_ = std::make_unique<dbsync::SenderThread>(std::move(settings), [this, generation](const dbsync::Status& s) {
        // With this as the context object and a queued connection, Take runs on this object's
        // thread, and Qt drops the call once this object is destroyed.
        QMetaObject::invokeMethod(this, [this, s, generation] { Take(s, generation); }, Qt::QueuedConnection);
    });
}

void TDbSending::Take(const dbsync::Status& s, unsigned generation)
{
    if (generation != generation_)
        return;
    status_ = s;
    using State = dbsync::Status::State;
    // A negative queued count means unknown and shows as ?; sent 12 and queued -1 give «отправлено
    // 12, в очереди ?».
    const QString counts = QStringLiteral("отправлено %1, в очереди %2")
                               .arg(s.sent)
                               .arg(s.queued < 0 ? QStringLiteral("?") : QString::number(s.queued));
    const QString detail = QString::fromStdString(s.detail);
    switch (s.state) {
    case State::Starting:
        return Show(QStringLiteral("База: подключение…"));
    case State::Sending:
    case State::UpToDate: {
        // Copies of one plan on several vessels: said, never taken over.
        QStringList others;
        for (const std::string& v : s.otherVessels)
            others << QString::fromStdString(v);
        return Show(QStringLiteral("База: ") + counts,
                    others.isEmpty() ? QString()
                                     : QStringLiteral("Карта зарегистрирована и на другом судне (%1); работа каждого судна хранится отдельно.")
                                           .arg(others.join(QStringLiteral(", "))));
    }
    case State::Waiting:
        // Asked once per Apply: SetPassword does not reset passwordAsked_, so later NeedsPassword
        // waits only update the text.
        if (s.reason == dbsync::Reason::NeedsPassword && !passwordAsked_) {
            passwordAsked_ = true;
            emit PasswordWanted();
        }
        return Show(QStringLiteral("База: %1, повтор через %2 с · %3").arg(ReasonWords(s.reason)).arg(s.retryInSeconds).arg(counts),
                    detail);
    // A stop with no reason leaves the previous text as it was.
    case State::Stopped:
        if (s.reason != dbsync::Reason::None)
            return Show(QStringLiteral("База: ") + ReasonWords(s.reason) + QStringLiteral(", не отправляется"), detail);
        return;
    }
}
