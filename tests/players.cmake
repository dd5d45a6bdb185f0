# The tests' oracle and random player, which need no GoogleTest: used by the tests and by
# the soak (bench/), which may be built without them.
include_guard(GLOBAL)

# The tests' own truths about the game; nothing from the game or the platform.
add_library(zembrow_oracle STATIC ${CMAKE_CURRENT_LIST_DIR}/oracle.cpp)
target_include_directories(zembrow_oracle PUBLIC ${PROJECT_SOURCE_DIR})

# The random player checked against the oracle's model: small in the replays, long in
# the soak.
add_library(zembrow_random_player STATIC ${CMAKE_CURRENT_LIST_DIR}/random_player.cpp)
# Whoever links it links a backend too: the scripted one.
target_link_libraries(zembrow_random_player PUBLIC zembrow_oracle zembrow_game zembrow_platform)
