#include "eula.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/messages.h"
#include "db/settings.h"
#include "navigator.h"
#include "widgets/desktopview.h"
#include "widgets/snackbar.h"

#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr int kPagePadding = 24;
constexpr int kColumnGap = 20;

const QString kAgreementResource = QStringLiteral(":/eula/eula.html");

} // namespace

QString Eula::agreementText() {
    QFile file(kAgreementResource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

Eula::Eula(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_text(new QTextBrowser)
    , m_accept(new QPushButton(msg(QStringLiteral("/lib/pages/eula/button/accept")))) {
    setObjectName(QStringLiteral("eula"));
    setAutoFillBackground(true);

    // A text browser lays the agreement out once for each width it is given and scrolls it
    // itself; its look (the bordered box, the text size) comes from the application's sheet.
    m_text->setObjectName(QStringLiteral("eulaText"));
    m_text->setReadOnly(true);
    m_text->setOpenLinks(false);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setAccessibleName(QStringLiteral("End-user licence agreement"));
    m_text->setHtml(agreementText());

    m_accept->setObjectName(QStringLiteral("eulaAccept"));
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &Eula::accept);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kColumnGap);
    columnLayout->addWidget(m_text, 1);
    columnLayout->addWidget(m_accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopView(column, kPagePadding));
    // The keyboard starts on the text, so that it can be read (arrows, Page Down) before
    // Tab reaches Accept.
    setFocusProxy(m_text);
}

void Eula::keyPressEvent(QKeyEvent *event) {
    // The system's back action does not leave the agreement; it goes no further either.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Eula::accept() {
    try {
        Settings(*m_context.store).acceptEula();
    } catch (const std::exception &error) {
        reportCrash(error);
        ksnackbarError(this, QStringLiteral("The agreement could not be saved. Please try again."),
                       m_context.timing);
        return;
    }
    if (m_context.navigator)
        m_context.navigator->close(this);
}
