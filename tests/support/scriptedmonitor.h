#pragma once

// A loopback monitor for the diagnostic screens: answers each decrypted request by what it
// asks for ("autotest", "autotest_resp", "log", the identity, readings, configuration), with
// replies the test scripts per kind, and keeps the decrypted requests in order.

#include "appfixture.h"

#include <QStringList>

#include <functional>

class ScriptedMonitor {
public:
    using Json = nlohmann::ordered_json;
    using Handler = std::function<FakeHttpServer::Response(const Json &request)>;

    ScriptedMonitor() {
        server.respond = [this](const FakeHttpServer::Request &request) {
            const Json decoded = Json::parse(decryptBody(request.body, testAes()), nullptr, false);
            const QString kind = kindOf(decoded);
            kinds.append(kind);
            const auto handler = handlers.find(kind);
            if (handler != handlers.end())
                return handler.value()(decoded);
            return reply(Json::object());
        };
    }

    // What the request asks for: "autotest" (start the self-test), "autotest_resp" (its
    // result), "log", "identity", "readings", "dconfig" or "other".
    static QString kindOf(const Json &request) {
        if (!request.is_object())
            return QStringLiteral("other");
        if (request.contains("set") && request["set"].contains("autotest"))
            return QStringLiteral("autotest");
        if (request.contains("dconfig"))
            return QStringLiteral("dconfig");
        if (request.contains("get") && request["get"].is_array()) {
            const Json &names = request["get"];
            const auto has = [&](const char *name) {
                return std::find(names.begin(), names.end(), Json(name)) != names.end();
            };
            if (has("autotest_resp"))
                return QStringLiteral("autotest_resp");
            if (has("log"))
                return QStringLiteral("log");
            if (has("dudid"))
                return QStringLiteral("identity");
            if (has("rpm25"))
                return QStringLiteral("readings");
        }
        return QStringLiteral("other");
    }

    // {"resp": values}, encrypted.
    static FakeHttpServer::Response reply(const Json &values) { return monitorReply(values); }
    static FakeHttpServer::Response status(int code) { return {code, "failed", "text/plain"}; }

    void on(const QString &kind, Handler handler) { handlers.insert(kind, std::move(handler)); }
    void on(const QString &kind, const FakeHttpServer::Response &response) {
        handlers.insert(kind, [response](const Json &) { return response; });
    }

    int count(const QString &kind) const { return int(kinds.count(kind)); }
    QString hostPort() const { return server.hostPort(); }

    FakeHttpServer server;
    // The kinds of the requests received, in order.
    QStringList kinds;
    QHash<QString, Handler> handlers;
};
