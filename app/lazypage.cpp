#include "app/lazypage.h"

void TLazyPage::showEvent(QShowEvent *event)
{
    EnsureBuilt();
    QWidget::showEvent(event);
}

void TLazyPage::EnsureBuilt()
{
    if (built_)
        return;
    Build();
    built_ = true;
    // Controls made after the page was shown would stay hidden.
    if (isVisible())
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->show();
    ControlsReady();
}
