#error "The core sits below the platform layer: gdk/gdk.h belongs in platform/gtk/."
