#pragma once

#include <chrono>

// Every wait and time-out of the tool in one value. The defaults are the product's figures;
// tests hand in shorter ones.
struct Timing {
    using ms = std::chrono::milliseconds;

    // One device request: connecting, sending the body, receiving the reply.
    ms deviceConnect{5000};
    ms deviceSend{5000};
    ms deviceReceive{5000};

    // Pause on the connection screen before the monitor is read.
    ms connectDelay{2000};
    // Network self-test: pause before starting it, and between result polls.
    ms diagnosticStartDelay{1000};
    ms diagnosticPoll{10000};
    // Network self-test: result polls before the run counts as timed out (five minutes at the
    // default poll interval).
    int diagnosticAttempts = 30;
    // Device logger: between log polls.
    ms logPoll{1000};
    // Live sensor view: between readings.
    ms liveReadings{5000};

    // Analytics upload interval.
    ms analyticsUpload{10000};
    // Release description: connect and receive time-outs.
    ms releaseTimeout{10000};

    // Local store: how long a write waits for another process (another batch run, a second
    // window) that holds the store's write lock before it fails.
    ms storeBusy{5000};
    // Desktop secret service: how long one request may take before the service counts as not
    // available.
    ms secretService{10000};
    // Nearby monitors over NetworkManager: the answer to one D-Bus call; a Wi-Fi scan until
    // its results are in; joining an access point until the connection is up; bringing back
    // the connection that was active before; between re-reads of a scan's or connection's
    // state (its change signals usually come first).
    ms wifiCall{25000};
    ms wifiScan{30000};
    ms wifiJoin{45000};
    ms wifiRestore{45000};
    ms wifiStatePoll{500};

    // Notice at the bottom of the window: how long it stays, how long it slides.
    ms noticeDuration{3000};
    ms noticeSlide{500};
    // Slide-in of a newly opened route.
    ms routeTransition{10};
};
