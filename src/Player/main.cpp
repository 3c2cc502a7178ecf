// The player's entry point: takes no arguments, options or environment.

#include <cstdlib>
#include <string>

#include "Player/Player.h"
#include "platform/memory.h"
#include "platform/message_box.h"

int main() {
    Platform::keepFreedMemory();
    std::string caption, text;
    Player* player = nullptr;
    bool ok = runGuarded(
        [&] {
            player = new Player();
            player->run();
        },
        caption, text);
    // When the guarded run fails, the caption and text it filled are shown and the process exits
    // with status 1 without deleting the player.
    if (!ok) {
        Platform::showMessageBox(caption, text);
        std::exit(1);
    }
    delete player;
    return 0;
}
