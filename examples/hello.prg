// The bundled example: the host prints the runtime's version line.
QOut("Hello from Zuleno")
