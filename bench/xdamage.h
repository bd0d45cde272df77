#pragma once

// First frames seen from outside the program: the X server's DAMAGE extension reports the first
// drawing into a window, that is when the window's pixels reached the server, whatever the
// program thinks it has done. The benchmarks of the start and of the Configure page run under
// Xvfb (xvfb-run) and wait for that report on a connection of their own.
//
//   DamageWatch watch;                        // DISPLAY's server; isValid() false without one
//   watch.watchNewWindows();                  // every top-level window made from now on
//   ... start the program ...
//   double at = watch.waitForFirstDrawing(30000);   // CLOCK_MONOTONIC milliseconds, or < 0
//
// Top-level windows are watched from their creation (CreateNotify on the root), before they are
// mapped and drawn, so no drawing is missed. Qt makes its windows without a background, so the
// server draws nothing into them itself: the first report is the program's first frame.

#include <cstdlib>
#include <ctime>
#include <functional>
#include <poll.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace bench {

inline double monotonicNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class DamageWatch {
public:
    DamageWatch() {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_query_extension_reply_t *extension =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!extension || !extension->present)
            return;
        m_damageEvent = extension->first_event + XCB_DAMAGE_NOTIFY;
        // The extension answers only once the client has said which version it speaks.
        free(xcb_damage_query_version_reply(m_connection,
                                            xcb_damage_query_version(m_connection, 1, 1), nullptr));
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_valid = true;
    }

    ~DamageWatch() {
        if (m_connection) {
            for (xcb_damage_damage_t damage : m_damages)
                xcb_damage_destroy(m_connection, damage);
            xcb_disconnect(m_connection);
        }
    }

    DamageWatch(const DamageWatch &) = delete;
    DamageWatch &operator=(const DamageWatch &) = delete;

    bool isValid() const { return m_valid; }

    // Watches every top-level window created from now on.
    void watchNewWindows() {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        // Round trip: the selection is in force before anything is started.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Watches one window that exists already (of this process: QWidget::winId()).
    void watchWindow(uint32_t window) {
        track(window);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Waits until a watched window is first drawn into, calling `spin` (this process's own
    // event loop) between looks. Returns the CLOCK_MONOTONIC milliseconds when the report
    // arrived, or -1 after `timeoutMs`.
    double waitForFirstDrawing(int timeoutMs, const std::function<void()> &spin = {}) {
        const double deadline = monotonicNowMs() + timeoutMs;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (monotonicNowMs() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                bool drawn = false;
                if (type == XCB_CREATE_NOTIFY)
                    track(reinterpret_cast<xcb_create_notify_event_t *>(event)->window);
                else if (type == m_damageEvent)
                    drawn = true;
                free(event);
                if (drawn)
                    return monotonicNowMs();
            }
            if (xcb_connection_has_error(m_connection))
                return -1;
            if (spin)
                spin();
            ::poll(&descriptor, 1, spin ? 0 : 1);
        }
        return -1;
    }

private:
    void track(uint32_t window) {
        const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        m_damages.push_back(damage);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    bool m_valid = false;
    std::vector<xcb_damage_damage_t> m_damages;
};

} // namespace bench
