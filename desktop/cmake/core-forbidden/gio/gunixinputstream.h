#error "The core sits below the platform layer: gio/gunixinputstream.h belongs in platform/gtk/."
