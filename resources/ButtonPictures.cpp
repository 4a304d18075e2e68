#include "resources/ButtonPictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside ours.
static void RegisterResources() {
    Q_INIT_RESOURCE(resources);
}

namespace vyra {

void EnsureButtonPicturesLoaded() {
    RegisterResources();
}

}  // namespace vyra
