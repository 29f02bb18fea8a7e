/* The do-nothing program that whole runs of ravo are measured against: the start and end of a
 * process and nothing else. Linked statically, as ravo is. */
int main(void) {
  return 0;
}
