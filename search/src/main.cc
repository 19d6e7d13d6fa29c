// main.cc: the command line of cinetrove-imdb.
int main() { return 0; }
