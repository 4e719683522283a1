# The application's command table: names, declared arguments and their checks.
uploader_library(NAME desktop-commands SOURCES src/commands.cpp
  DEPS nlohmann_json::nlohmann_json)
uploader_test(NAME desktop-commands-tests SOURCES tests/commands_test.cpp DEPS desktop-commands)
