#error "The core sits below the platform layer: libsoup/soup.h belongs in platform/gtk/."
