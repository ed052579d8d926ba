#include "board/linkreconnect.h"

#include "board/linktiming.h"
#include "board/serialportng.h"

TLinkReconnect::TLinkReconnect(TSerialPortNG &link, QObject *parent)
    : QObject(parent)
    , link_(link)
{
    retry_.setInterval(varnix::LinkTiming::RetryIntervalMs);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!stopped_ && !link_.Active())
            link_.SetActive(true);
    });
    connect(&link_, &TSerialPortNG::LineChanged, this, &TLinkReconnect::LineChanged);
}

void TLinkReconnect::Stop()
{
    stopped_ = true;
    retry_.stop();
}

void TLinkReconnect::LineChanged(const varnix::LineEvent &event)
{
    if (stopped_ || !varnix::RetriesOpening(event.state)) {
        retry_.stop();
        return;
    }
    retry_.start();
}
