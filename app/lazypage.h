#pragma once

// A page that holds its values itself until it is first shown, and builds
// its controls from them then: pages most sessions never open cost nothing
// at start.

#include <QWidget>

class TLazyPage : public QWidget {
public:
    using QWidget::QWidget;

    // Builds the controls, once; the page's first showing calls it. Until
    // then the page's control members are null.
    void EnsureBuilt();
    bool Built() const { return built_; }

protected:
    void showEvent(QShowEvent *event) override;
    // Makes the controls from what the page holds.
    virtual void Build() = 0;
    // The controls exist, Built() is true and they are shown with the page.
    virtual void ControlsReady() {}

private:
    bool built_ = false;
};
