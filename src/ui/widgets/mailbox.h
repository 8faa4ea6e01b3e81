// How worker threads hand work back to the UI thread on behalf of one object. What is posted runs on the UI thread in
// the order it was posted from each thread; once the object is gone, what was posted and what is posted later are
// dropped, so a worker never reaches a widget that no longer exists.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace zephyn::kit {

class Mailbox {
    struct State {
        explicit State(QObject* given) : receiver{given} {}
        std::mutex mutex;
        QObject* receiver;
    };

public:
    /// What a worker keeps: cheap to copy, and safe to use on any thread for as long as it likes.
    class Address {
    public:
        void post(std::function<void()> work) const;

    private:
        friend class Mailbox;
        explicit Address(std::shared_ptr<State> state) : _state{std::move(state)} {}
        std::shared_ptr<State> _state;
    };

    /// UI thread. `receiver` is usually the object that holds the mailbox as a member.
    explicit Mailbox(QObject& receiver);
    /// UI thread. From here on posts are dropped.
    ~Mailbox();
    /// UI thread. From here on posts are dropped, as once the mailbox is gone.
    void close();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    Address address() const { return Address{_state}; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace zephyn::kit
