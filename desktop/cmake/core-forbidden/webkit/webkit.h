#error "The core sits below the platform layer: webkit/webkit.h belongs in platform/gtk/."
