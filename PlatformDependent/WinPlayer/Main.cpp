// Process entry of the player.
int main(int, char**)
{
  return 0;
}
