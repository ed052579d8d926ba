#pragma once

// The publisher on libmosquitto. A worker thread of its own owns the
// connection: it connects, reconnects with back-off, and sends the queued
// messages one at a time, each only after the broker acknowledged the one
// before, so that readings arrive in the order shown even across a lost
// connection. The window only locks the queue to add to it.

#include "net/publisher.h"

#include <memory>
#include <string>
#include <thread>

namespace varnix {

class MosquittoPublisher : public Publisher {
public:
    MosquittoPublisher();
    ~MosquittoPublisher() override;

    void Start(const PublisherSettings &settings) override;
    void Publish(OutboundMessage message) override;
    void ReadBack(std::vector<std::string> filters) override;
    std::vector<std::string> Retained() override;
    PublisherStatus Status() const override;
    PublisherStatus Stop() override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::thread worker_;
    std::string prefix_; // the topic prefix of the messages waiting
    std::vector<std::string> readBack_; // for the next Start
};

} // namespace varnix
