// The survey control form: receiver link (port choice, modem probe, GPS
// indicator, silence watchdog, GGA reading) and the controls of the survey
// recording.
#pragma once

#include "AfComPortIntf.h"
#include "geodesy.h"
#include "ggareader.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class TMapClassEdit;
class TMapView;
class QPushButton;
class QRadioButton;
class QTimer;

class TForm4 : public QWidget {
public:
    // The form owns the port it is given.
    explicit TForm4(std::unique_ptr<IAfComPort> port, QWidget* parent = nullptr);
    ~TForm4() override;

    // Components, named as on the form.
    TMapClassEdit* MapClassEdit1;  // code of track points
    TMapClassEdit* MapClassEdit2;  // code of fix points
    TMapClassEdit* MapClassEdit3;  // code of labels
    TMapClassEdit* MapClassEdit4;  // code of the lines between fixes
    QPushButton* Button1;      // "Начать"
    QPushButton* Button2;      // "Оперативка"
    QPushButton* Button3;      // "Закончить"
    QRadioButton* RadioButton1;  // GPS indicator, set by the program only
    QComboBox* ComboBox1;        // port choice
    QLineEdit* Edit1;            // tack name
    QLineEdit* Edit2;            // number of the next fix
    QLabel* Label1;
    QLabel* Label2;
    QLabel* StatusLabel;         // what the receiver last said
    IAfComPort* AfComPort1;
    QTimer* Timer1;              // probe wait and silence watchdog
    QTimer* Timer2;              // track tick

    // The code boxes choose from the classifier of the map open in `view`
    // (the main window's), its own map (site 0).
    void SetMapView(TMapView* view);

    // Handlers.
    void ComboBox1Change();
    void ConnectReceiver();
    void AfComPort1DataRecived(QObject* Sender, int Count);
    // Line errors; a receiver that went away (unplugged) is told in the
    // status label, and the last position stays.
    void AfComPort1LineError(QObject* Sender, uint32_t Errors);
    void Timer1Timer();
    void FormDestroy();

    // Unit state.
    const QString& PortName() const { return portName_; }
    const std::string& SentenceBuffer() const { return reader_.SentenceBuffer(); }
    const std::string& LatitudeText() const { return reader_.LatitudeText(); }
    const std::string& LongitudeText() const { return reader_.LongitudeText(); }
    bool Receiving() const { return receiving_; }
    bool ReceiverFound() const { return receiverFound_; }
    int SilentTicks() const { return silentTicks_; }
    TGeodesy& Geodesy() { return geodesy_; }

private:
    void BuildLayout();
    void ShowReport(const TGgaReport& report);

    QString portName_;
    TGgaReader reader_;
    TGeodesy geodesy_;
    bool receiving_ = false;
    bool receiverFound_ = false;
    // The receiver went away: the watchdog leaves that notice in place.
    bool receiverLost_ = false;
    int silentTicks_ = 0;
    // Counts ConnectReceiver calls: a call that waits in its probe while a
    // newer one starts leaves the port and the indicator to the newer one.
    unsigned connectCalls_ = 0;
    bool destroying_ = false;
};

// The port number named by a port text: its trailing run of digits ("COM12"
// gives 12). False when the text does not end in a digit or the number
// cannot name a port.
bool PortNumberFromName(const QString& name, uint16_t& number);
