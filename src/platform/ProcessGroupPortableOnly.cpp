// Systems without a backend of their own (macOS) run the portable one.
#include "platform/ProcessGroup.h"

namespace tarvolin::procgroup {

const Backend& defaultBackend() {
    return portableBackend();
}

} // namespace tarvolin::procgroup
