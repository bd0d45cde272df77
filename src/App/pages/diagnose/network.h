#pragma once

#include "screen.h"

#include <optional>

class NetworkController;
struct NetorkDiagnostics;

// The network self-test screen ("/diagnose/network"): the start view, the loading view while
// the monitor tests, the result per interface, or the error view. The controller lives as long
// as the screen; closing the screen stops a run under way.
class Network : public Screen {
    Q_OBJECT
public:
    explicit Network(AppContext &context, QWidget *parent = nullptr);
    ~Network() override;

    NetworkController *controller() const { return m_controller; }
    // The view that follows the controller's state now.
    QWidget *view() const { return m_view; }

    // A deep copy of `result` made through its JSON form, so that changing it cannot reach the
    // stored result.
    static NetorkDiagnostics cloneResult(const NetorkDiagnostics &result);
    // The raw result as shown: indented JSON in the monitor's member order, every interface
    // password replaced by "<REDACTED>" unless `showCredentials`.
    static QString rawResult(const NetorkDiagnostics &result, bool showCredentials);

private:
    void rebuild();

    NetworkController *m_controller;
    QWidget *m_view = nullptr;
};
