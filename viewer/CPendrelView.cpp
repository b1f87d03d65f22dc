#include "CPendrelView.h"

#include "CPendrelDoc.h"
#include "View_1.h"
#include "View_2.h"
#include "View_3.h"
#include "View_4.h"

CPendrelView::CPendrelView(CPendrelDoc* doc, QWidget* parent) : QTabWidget(parent), m_doc(doc)
{
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);  // flat tabs on the page's edge

    addTab(new View_2(doc), QStringLiteral("Tables"));
    addTab(new View_4(doc), QStringLiteral("yn__un"));
    addTab(new View_1(doc), QStringLiteral("xx__dx"));
    addTab(new View_3(doc), QStringLiteral("Usr1r2"));
    setCurrentIndex(0);  // the first page added is the one shown at start
}

CPendrelView::~CPendrelView() = default;
