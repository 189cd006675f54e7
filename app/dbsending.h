// Sending the open map's work to the office database from the program:
// what the user chose (kept between runs, the password never), the sender
// on its own thread for the map the main window shows, and its status in
// words for the status bar. No widgets: the main window shows it.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "status.h"
#include "zuvedoza.h"

namespace dbsync {
class SenderThread;
}

class TDbSending : public QObject {
    Q_OBJECT
public:
    struct Choice {
        bool send = false;
        QString conninfo;  // libpq's connection string, without a password
        QString vessel;
    };

    explicit TDbSending(QObject* parent = nullptr);
    // Stops the sender (a batch under way is left queued) without waiting
    // on the server: never holds the window up.
    ~TDbSending() override;

    // What was chosen last (read at start from the settings).
    const Choice& Current() const { return choice_; }
    // Takes a new choice: a password in the connection string or given
    // apart is used in this run only; the rest is kept. Throws
    // dbsync::SyncError for a connection string that is not one.
    void Apply(Choice choice, const QString& password);
    // The password for this run (asked for when the server wanted one).
    void SetPassword(const QString& password);

    // The map whose work is sent: the main window's document (0: none).
    // Switches the map's outbox on the first time.
    void SetMap(HMAP map);

    // "База: отправлено N, в очереди M", or why it waits; empty when
    // nothing is sent. Detail: the server's or the file's own words.
    const QString& StatusText() const { return text_; }
    const QString& StatusDetail() const { return detail_; }
    const dbsync::Status& LastStatus() const { return status_; }

signals:
    void StatusChanged();
    // The server asks for a password that is not known (once a run).
    void PasswordWanted();

private:
    void Restart();
    void Take(const dbsync::Status& status, unsigned generation);
    void Show(const QString& text, const QString& detail = {});

    Choice choice_;
    QString password_;
    HMAP map_ = 0;
    std::unique_ptr<dbsync::SenderThread> sender_;
    unsigned generation_ = 0;  // reports of a sender stopped since are dropped
    bool passwordAsked_ = false;
    dbsync::Status status_;
    QString text_, detail_;
};

// The words of a reason, for the status bar.
QString ReasonWords(dbsync::Reason reason);
