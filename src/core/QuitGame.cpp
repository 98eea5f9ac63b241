/*
 * Declares Quit to scripts and hands the call to the engine's application.
 */
#include "core/QuitGame.h"

#include "engine/core/Application.h"

namespace mv {

void QuitGame::Declare(TypeBuilder<QuitGame>& t) {
    t.Module("Mistvale").Method("Quit", &QuitGame::Quit);
}

void QuitGame::Quit() { Application::Quit(); }

}  // namespace mv
