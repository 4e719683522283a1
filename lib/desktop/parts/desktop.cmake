# Everything of the platform layer that the application uses.
add_library(desktop INTERFACE)
target_link_libraries(desktop INTERFACE desktop-window desktop-services desktop-assets
  desktop-commands desktop-release desktop-updater desktop-restart)
