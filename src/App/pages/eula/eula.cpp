#include "eula.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/messages.h"
#include "db/settings.h"
#include "navigator.h"
#include "widgets/columnspace.h"
#include "widgets/desktopview.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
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
    , m_scroll(new QScrollArea(this))
    , m_text(new QLabel)
    , m_accept(new QPushButton(msg(QStringLiteral("/lib/pages/eula/button/accept")))) {
    setObjectName(QStringLiteral("eula"));
    setAutoFillBackground(true);

    m_text->setObjectName(QStringLiteral("eulaText"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(agreementText());
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("eulaBox"));
    // The box takes the column's whole width, however short its longest line.
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    box->setStyleSheet(
        QStringLiteral("QFrame#eulaBox { background: white; border: 1px solid #D3D9DE; "
                       "border-radius: 5px; } "
                       "QLabel#eulaText { color: %1; font-size: %2px; }")
            .arg(Theme::css(Theme::text))
            .arg(Theme::bodyTextSize));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(24, 16, 24, 20);
    boxLayout->addWidget(m_text);

    m_accept->setObjectName(QStringLiteral("eulaAccept"));
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &Eula::accept);

    auto *column = new ColumnSpace(kColumnGap);
    column->addWidget(box);
    column->addWidget(m_accept);

    m_scroll->setObjectName(QStringLiteral("eulaScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(QStringLiteral("End-user licence agreement"));
    m_scroll->setWidget(new DesktopView(column, kPagePadding));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->widget()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // The keyboard starts on the text, so that it can be read (arrows, Page Down) before
    // Tab reaches Accept.
    setFocusProxy(m_scroll);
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
        ksnackbar(this, QStringLiteral("The agreement could not be saved. Please try again."),
                  m_context.timing);
        return;
    }
    if (m_context.navigator)
        m_context.navigator->close(this);
}
