// The object-kind (and layer) choice from a site's classifier, through the
// dialog library.
#pragma once

#include "mapcompa.h"
#include "maptype.h"

#include <QString>

class TMapSelectObjectRsc : public TMapComponent {
    Q_OBJECT
public:
    explicit TMapSelectObjectRsc(QObject* owner = nullptr);

    QString Caption;
    bool HelpEnabled = false;
    TLOCALS Locals = AllLocals;  // localizations offered
    bool MapEditEnabled = false;
    // Open on the site and kind chosen last (as long as that site exists).
    bool RestoreEnabled = true;
    // A site the dialog is held to (-1: the user may choose).
    int FixedSiteNumber = -1;
    // The kind chosen last (internal code, 0 none) and its site.
    int LastCode = 0;
    int LastSiteNumber = 0;

    // Shows the choice; true and `choice` filled when the user chose a kind.
    // False without a document, on cancel, or when the dialog library or its
    // entry point is missing (reported to the user).
    bool Execute(RscObjectChoice& choice);
};
