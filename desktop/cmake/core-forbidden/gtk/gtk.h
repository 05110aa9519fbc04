#error "The core sits below the platform layer: gtk/gtk.h belongs in platform/gtk/."
