#pragma once

// Driving the Configure tab as a user would: connect, open the tab, find fields by their
// visible labels, type, choose, and press "Configure Device".

#include "appfixture.h"
#include "config/setupcontroller.h"
#include "index.h"
#include "net/cipher.h"
#include "pages/connect/noconnected.h"
#include "pages/connect/noconnectedbutton.h"
#include "pages/setup/saveform.h"
#include "pages/setup/setupform.h"
#include "pages/setup/setupformbuild.h"
#include "widgets/formfield.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

// Presses Configure on the connection screen and waits for the main screen; then opens the
// Configure tab and returns its loaded form, or none.
inline SetupFormBuild *openConfigure(TestApp &app, int limitMs = 10000) {
    auto *screen = app.currentAs<NoConnected>();
    if (!screen)
        return nullptr;
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return app.currentAs<Index>() && app.current()->isVisible(); },
                         limitMs))
        return nullptr;
    auto *index = app.currentAs<Index>();
    index->setSelected(Index::ConfigureTab);
    auto *form = qobject_cast<SetupForm *>(index->page(Index::ConfigureTab));
    if (!form || !QTest::qWaitFor([&] { return form->form() != nullptr; }, limitMs))
        return nullptr;
    return form->form();
}

// The form field under `root` whose label reads `label` and that the user can see now; the
// n-th of them (from 0) when several carry the same label.
template <typename Field = FormField>
Field *visibleField(QWidget *root, const QString &label, int n = 0) {
    for (auto *field : root->findChildren<Field *>()) {
        if (field->labelText() == label && field->isVisible() && n-- == 0)
            return field;
    }
    return nullptr;
}

// Types into a single-line field the way a user does: select everything, then the keys.
inline void typeInto(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// Chooses the option shown as `text` in a drop-down field, as a user does with the list.
inline bool chooseOption(DropdownField *field, const QString &text) {
    const int index = field->comboBox()->findText(text);
    if (index < 0)
        return false;
    field->comboBox()->setCurrentIndex(index);
    Q_EMIT field->comboBox()->activated(index);
    return true;
}

inline void pressSave(SetupFormBuild *form) {
    QTest::mouseClick(form->saveForm()->button(), Qt::LeftButton);
}

// The decrypted JSON body of a request the tool sent.
inline nlohmann::ordered_json decrypted(const FakeHttpServer::Request &request) {
    return nlohmann::ordered_json::parse(decryptBody(request.body, testAes()), nullptr, false);
}

// A loopback monitor: answers "get" with `identity` and every write with "ok", or with the
// status set for "dconfig" or "set" requests.
struct LoopbackMonitor {
    using Json = nlohmann::ordered_json;

    FakeHttpServer server;
    Json identity;
    int dconfigStatus = 200;
    int setStatus = 200;

    explicit LoopbackMonitor(Json values)
        : identity(std::move(values)) {
        server.respond = [this](const FakeHttpServer::Request &request) {
            const Json body = decrypted(request);
            if (body.contains("get"))
                return monitorReply(identity);
            const bool config = body.contains("dconfig");
            if (const int status = config ? dconfigStatus : setStatus; status != 200)
                return FakeHttpServer::Response{status, "failed", "text/plain"};
            if (config)
                return monitorReply({{"dconfig", "ok"}});
            Json reply = Json::object();
            const Json commands = body.value("set", Json::object());
            for (const auto &[name, value] : commands.items())
                reply[name] = "ok";
            return monitorReply(reply);
        };
    }

    // The decrypted requests that carried `verb`, in order.
    QList<Json> sent(const char *verb) const {
        QList<Json> found;
        for (const auto &request : server.requests) {
            const Json body = decrypted(request);
            if (body.contains(verb))
                found.append(body[verb]);
        }
        return found;
    }
};

// The identity of a monitor of `model` on `firmware`, with or without an Ethernet port, and
// with `dconfig` as its configuration unless that is null.
inline nlohmann::ordered_json monitorWith(const char *model, const char *firmware, bool ethernet,
                                          const nlohmann::ordered_json &dconfig) {
    nlohmann::ordered_json values = monitorIdentity(QString::fromLatin1(firmware));
    values["dmodel"] = model;
    if (!ethernet)
        values.erase("dethmac");
    if (!dconfig.is_null())
        values["dconfig"] = dconfig;
    return values;
}

// The value at a slash-separated member path of `json` ("dwifi/static/dns"), or none.
inline std::optional<nlohmann::ordered_json> memberAt(const nlohmann::ordered_json &json,
                                                      const QString &path) {
    const nlohmann::ordered_json *node = &json;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (!node->is_object() || !node->contains(part.toStdString()))
            return std::nullopt;
        node = &(*node)[part.toStdString()];
    }
    return *node;
}
