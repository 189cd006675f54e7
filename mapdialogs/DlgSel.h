// The view selection dialog: which maps, layers and object kinds are shown
// (display content), or which objects a search takes, edited in a selection
// context through the dialog library.
#pragma once

#include "mapcompa.h"
#include "zuvedoza.h"

#include <QString>
#include <cstdint>

class TMapSelect;

class TMapSelectDialog : public TMapComponent {
    Q_OBJECT
public:
    explicit TMapSelectDialog(QObject* owner = nullptr);

    bool HelpEnabled = false;
    QString Caption;  // kept only; neither dialog shows it
    // Exchanged with the dialogs (in and out).
    int32_t Note = 0;
    bool SeekMapAll = false;
    uint16_t SeekMapNumber = 0;
    bool SeekVisual = false;
    // The search dialog opens on its restore settings instead of these.
    bool RestoreEnabled = false;

    // Outcome of the last dialog: 1 OK, 8 All, 2 Cancel.
    int ModalResult() const { return modalResult_; }

    // Mode 0 the display content dialog, any other the object search, on
    // `select`. True when the user accepted and the result is in `select`
    // (marked changed, so the view applies it on its next paint). False
    // without a document or selection, on cancel, or when the dialog
    // library or its entry point is missing (reported to the user).
    bool Execute(TMapSelect* select, int mode);

private:
    class Library;
    // Each returns the dialog's answer, or -1 when its entry point is
    // missing (then nothing was handed to the document).
    int ViewStaff(Library& library, TMapSelect* select, HMAP document);
    int Search(Library& library, TMapSelect* select, HMAP document);

    int modalResult_ = 0;
};
