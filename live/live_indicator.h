#pragma once

namespace ostrel {

// Whoever shows that a live window is watching (the tray icon turns red).
class LiveIndicator
{
public:
    virtual void set_live_indicator(bool live) = 0;

protected:
    ~LiveIndicator() = default;
};

} // namespace ostrel
