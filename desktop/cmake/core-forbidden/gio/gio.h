#error "The core sits below the platform layer: gio/gio.h belongs in platform/gtk/."
