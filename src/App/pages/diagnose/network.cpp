/*
 * The network diagnostic screen shows one of four views, chosen from NetworkController's state: a
 * notice with Start Test, a busy view while a run is pending, the result, or an error box. Every
 * changed() runs rebuild, which throws the old view away and builds a new one from the controller,
 * so no view keeps state across rebuilds. The result view holds pass or fail rows and read-only
 * values for each interface the result has, followed by the raw JSON from rawResult. rawResult
 * works on a copy and masks the interface passwords unless credentials are shown.
 */
#include "network.h"

#include "appcontext.h"
#include "base/json.h"
#include "base/messages.h"
#include "diagnosewidgets.h"
#include "net/models.h"
#include "networkcontroller.h"
#include "widgets/busyindicator.h"
#include "widgets/checkboxtext.h"
#include "widgets/desktopview.h"
#include "widgets/errorbox.h"
#include "widgets/labeledfield.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Put in place of every interface password when rawResult hides credentials.
const QString redacted = QStringLiteral("<REDACTED>");

// Start Test: begins a run, from the start, result and error views alike.
QPushButton *runButton(NetworkController *controller) {
    auto *button = new QPushButton(msg(QStringLiteral("/common/start_test")));
    button->setObjectName(QStringLiteral("runButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(160);
    // Each view builds its own button. A press calls the controller's start directly.
    QObject::connect(button, &QPushButton::clicked, controller, &NetworkController::start);
    return button;
}

QLabel *centredText(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    Theme::setTextLook(label, Theme::text, Theme::hintTextSize);
    return label;
}

// A view whose few controls stand centred in the page.
QWidget *centredView(const QString &name, const QList<QWidget *> &widgets) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addStretch(1);
    for (QWidget *widget : widgets) {
        // Buttons and the busy indicator keep their natural width and stand centred. Texts and
        // boxes take the full width so they can wrap. The stretches above and below centre the
        // column vertically.
        if (qobject_cast<QPushButton *>(widget) || qobject_cast<BusyIndicator *>(widget))
            column->addWidget(widget, 0, Qt::AlignHCenter);
        else
            column->addWidget(widget);
    }
    column->addStretch(1);
    auto *view = new DesktopView(content, 24);
    view->setObjectName(name);
    return view;
}

QWidget *defaultView(NetworkController *controller) {
    auto *notice = centredText(msg(QStringLiteral("/lib/pages/diagnose/base/notice")));
    notice->setObjectName(QStringLiteral("diagnosticNotice"));
    return centredView(QStringLiteral("defaultView"), {notice, runButton(controller)});
}

QWidget *loadingView() {
    auto *text = centredText(QStringLiteral(
        "This can take several minutes.\nDo not disconnect your devide during the test."));
    text->setObjectName(QStringLiteral("loadingText"));
    return centredView(QStringLiteral("loadingView"),
                       {new BusyIndicator(QStringLiteral("Diagnostic running")), text});
}

QWidget *errorView(NetworkController *controller) {
    auto *box = new ErrorBox(
        QStringLiteral("An error occured during the diagnostic, please check Norvessa Config Tool "
                       "is still connected to your device."));
    box->setObjectName(QStringLiteral("diagnosticError"));
    return centredView(QStringLiteral("errorView"), {box, runButton(controller)});
}

// A check row: the label, a thin grey line across the free space, and the pass or fail mark.
QWidget *buildResponseField(const QString &label, const NetorkDiagnosticsField &field) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("checkRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto *name = new QLabel(label);
    name->setObjectName(QStringLiteral("checkLabel"));
    name->setTextFormat(Qt::PlainText);
    Theme::setTextLook(name, Theme::text, 16);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, Theme::disabled);
    line->setPalette(linePalette);
    line->setAutoFillBackground(true);
    // The mark shows passed exactly when c is zero. Any other value shows failed.
    auto *mark = new CheckMark(field.c == 0);
    // The label names the mark for a screen reader: "MQTT0" then "passed".
    mark->setAccessibleDescription(label);
    // The buddy ties the label to the mark, so the label's mnemonic and accessibility point at the
    // mark.
    name->setBuddy(mark);
    layout->addWidget(name);
    layout->addWidget(line, 1, Qt::AlignVCenter);
    layout->addWidget(mark);
    return row;
}

// A read-only value of the result with its label. Passwords are always masked here.
QWidget *buildResponseText(const QString &label, const QString &value, bool secret = false) {
    auto *edit = new QLineEdit(value);
    edit->setReadOnly(true);
    // Disabled as well as read-only, so the value cannot be focused or edited. The cursor is put
    // at 0 so a long value shows its start.
    edit->setEnabled(false);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    edit->setCursorPosition(0);
    auto *field = new LabeledField(label, edit);
    field->setObjectName(QStringLiteral("resultField"));
    return field;
}

void buildResponseInterface(QVBoxLayout *column, const NetorkDiagnosticsInterface &interface) {
    const std::pair<const char *, const std::optional<NetorkDiagnosticsField> *> checks[] = {
        {"MQTT0", &interface.mqtt0},
        {"MQTT1", &interface.mqtt1},
        {"API", &interface.api},
        {"DL", &interface.dl},
    };
    // Rows follow the fixed order of the table. Checks the result lacks get no row.
    for (const auto &[label, check] : checks)
        if (*check)
            column->addWidget(buildResponseField(QString::fromLatin1(label), **check));

    const std::pair<QString, const std::optional<QString> *> texts[] = {
        {QStringLiteral("SSID"), &interface.ssid},
        {QStringLiteral("Password"), &interface.pwd},
        {QStringLiteral("Mac"), &interface.mac},
        {msg(QStringLiteral("/common/static/ip")), &interface.ip},
        {msg(QStringLiteral("/common/static/submask")), &interface.mask},
        {msg(QStringLiteral("/common/static/gateway")), &interface.gtw},
        {QStringLiteral("DNS"), &interface.dns},
        {QStringLiteral("DNS1"), &interface.dns1},
        {QStringLiteral("DNS2"), &interface.dns2},
    };
    for (const auto &[label, text] : texts)
        if (*text)
            column->addWidget(buildResponseText(label, **text, text == &interface.pwd));
}

// A read-only text exactly as high as its lines, so the whole text shows without an inner
// scroll (the page around it scrolls instead).
class WholeTextEdit : public QPlainTextEdit {
public:
    WholeTextEdit() {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setLineWrapMode(QPlainTextEdit::NoWrap);
    }

    QSize sizeHint() const override {
        // The lines as the document lays them out, measured the way the view measures them
        // when it decides whether to scroll (whole pixels per block). The font's line spacing
        // is not that height with every font.
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        int lines = 0;
        // Each block's height is truncated to whole pixels before adding up, matching how the view
        // decides whether to scroll.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += int(layout->blockBoundingRect(block).height());
        const int margin = qCeil(document()->documentMargin());
        const QMargins margins = contentsMargins() + viewportMargins();
        // Room for the horizontal bar is always added, even when no line is too wide, so the last
        // line is never covered when the bar appears.
        const int scrollBar = horizontalScrollBar()->sizeHint().height();
        return {QPlainTextEdit::sizeHint().width(), lines + 2 * margin + 2 + margins.top() +
                                                        margins.bottom() + 2 * frameWidth() +
                                                        scrollBar};
    }
    // Together with the fixed vertical policy, this keeps a layout from squeezing the text below
    // its lines.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The raw result with its Show credentials box. The flag starts unticked each time the field
// is built; ticking it rewrites the text at once.
class ReportField : public QWidget {
public:
    explicit ReportField(const NetorkDiagnostics &result)
        : m_result(result) {
        setObjectName(QStringLiteral("reportField"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_show = new CheckboxText(false, QStringLiteral("Show credentials"), [this](bool value) {
            m_showCredentials = value;
            // The box is told its new value as well, so the tick follows the stored flag.
            m_show->setValue(value);
            refresh();
        });
        m_show->setObjectName(QStringLiteral("showCredentials"));
        column->addWidget(m_show);

        m_text = new WholeTextEdit;
        m_text->setObjectName(QStringLiteral("rawResult"));
        m_text->setReadOnly(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_text->setAccessibleName(msg(QStringLiteral("/lib/pages/diagnose/raw_result")));
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(13);
        m_text->setFont(mono);
        column->addWidget(m_text);
        refresh();
    }

private:
    void refresh() {
        const QString text = Network::rawResult(m_result, m_showCredentials);
        m_text->setPlainText(text);
        // The size hint depends on the text, so the layout is told to ask again.
        m_text->updateGeometry();
    }

    // A copy of the result, so the field does not depend on the controller keeping its own.
    const NetorkDiagnostics m_result;
    bool m_showCredentials = false;
    CheckboxText *m_show;
    WholeTextEdit *m_text;
};

QWidget *successView(NetworkController *controller) {
    // Only ever shown after a success has stored a result.
    const NetorkDiagnostics &result = *controller->result();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(diagnosticHeading(msg(QStringLiteral("/lib/pages/diagnose/general"))));
    if (result.ntp)
        column->addWidget(buildResponseField(QStringLiteral("NTP"), *result.ntp));
    const std::pair<const char *, const std::optional<NetorkDiagnosticsInterface> *> interfaces[] =
        {{"/common/network", &result.network},
         {"/common/wifi", &result.wifi},
         {"/common/ethernet", &result.eth}};
    // Interfaces the result lacks get no heading. The heading key is looked up through msg.
    for (const auto &[key, interface] : interfaces) {
        if (!*interface)
            continue;
        column->addSpacing(12);
        column->addWidget(diagnosticHeading(msg(QString::fromLatin1(key))));
        buildResponseInterface(column, **interface);
    }
    column->addSpacing(12);
    column->addWidget(diagnosticHeading(msg(QStringLiteral("/lib/pages/diagnose/raw_result"))));
    column->addWidget(new ReportField(result));
    column->addSpacing(12);
    column->addWidget(runButton(controller), 0, Qt::AlignHCenter);
    // The final stretch keeps the content at the top when it is shorter than the page.
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("successView"));
    scroll->setAccessibleName(msg(QStringLiteral("/common/diagnostics")));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the content resizable and no horizontal bar, the content width follows the page. The
    // wide raw text scrolls inside its own field instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(new DesktopView(content, 24));
    scroll->widget()->setAutoFillBackground(false);
    // Both layers are transparent, so the screen's background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

Network::Network(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/diagnostics")), parent)
    , m_controller(new NetworkController(*context.link, context.timing, this)) {
    setObjectName(QStringLiteral("networkScreen"));
    connect(m_controller, &NetworkController::changed, this, &Network::rebuild);
    rebuild();
}

Network::~Network() {
    m_controller->onClose();
}

void Network::rebuild() {
    const QString state = m_controller->state();
    QWidget *view = nullptr;
    // Anything else, including success without a stored result, shows the error view.
    if (state == NetworkController::none)
        view = defaultView(m_controller);
    else if (state == NetworkController::pending)
        view = loadingView();
    else if (state == NetworkController::success && m_controller->result())
        view = successView(m_controller);
    else
        view = errorView(m_controller);
    if (m_view) {
        body()->removeWidget(m_view);
        // Deleting later, not at once, leaves the old view whole until control returns to the
        // event loop. A handler still running inside it, such as the click of its Start Test
        // button, then touches no deleted widget.
        m_view->deleteLater();
        m_view->hide();
    }
    m_view = view;
    body()->addWidget(m_view, 1);
    // Shown at once, not at the next layout pass, so that the old and the new view never show
    // together or not at all.
    m_view->show();
    // The loading view has no run button, so focus stays where it was.
    if (auto *button = m_view->findChild<QPushButton *>(QStringLiteral("runButton")))
        button->setFocus();
}

NetorkDiagnostics Network::cloneResult(const NetorkDiagnostics &result) {
    // A round trip through JSON gives an independent copy, so masking the copy never changes the
    // stored result.
    return NetorkDiagnostics::fromJson(parseJson(result.toJson().dump()));
}

QString Network::rawResult(const NetorkDiagnostics &result, bool showCredentials) {
    NetorkDiagnostics copy = cloneResult(result);
    // For example, a wifi pwd of "x" becomes "<REDACTED>". An interface without a pwd keeps none.
    if (!showCredentials) {
        for (auto *interface : {&copy.network, &copy.wifi, &copy.eth})
            if (*interface && (*interface)->pwd)
                (*interface)->pwd = redacted;
    }
    return prettyJson(copy.toJson());
}
