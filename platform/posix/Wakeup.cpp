#include "platform/Wakeup.h"

#include <semaphore.h>

#include <cerrno>

namespace solvane::platform {

Wakeup::Wakeup() : handle_(new sem_t)
{
    ::sem_init(static_cast<sem_t*>(handle_), 0, 0);
}

Wakeup::~Wakeup()
{
    ::sem_destroy(static_cast<sem_t*>(handle_));
    delete static_cast<sem_t*>(handle_);
}

void Wakeup::Raise()
{
    ::sem_post(static_cast<sem_t*>(handle_));
}

void Wakeup::Wait()
{
    auto* semaphore = static_cast<sem_t*>(handle_);
    while (::sem_wait(semaphore) != 0 && errno == EINTR) {
    }
    // Raised several times: once is enough.
    while (::sem_trywait(semaphore) == 0) {
    }
}

}  // namespace solvane::platform
