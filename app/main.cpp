// Zembrow: two players, one mouse, four in a line.
#include "app/game.h"

int main() {
  return RunZembrow();
}
