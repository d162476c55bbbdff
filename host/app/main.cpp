// Murmuro: one home for the AI chat services a person already uses, with a local library of
// every conversation.
#include "app/resources.hpp"

int main(int argc, char** argv) { return murmuro::gtk::run(argc, argv, murmuro::app::compiled_in_resources()); }
